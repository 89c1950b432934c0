#!/usr/bin/env python3
"""Writes the small seed books and archives of the fuzz targets into
fuzz/seeds/book and fuzz/seeds/zip. The seeds are committed; run this again
only to change them."""

import base64
import io
import os
import stat
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FB = "http://www.gribuser.ru/xml/fictionbook/2.0"
XLINK = "http://www.w3.org/1999/xlink"


def book(main, notes="", comments="", description=None, root=None, prolog='<?xml version="1.0" encoding="UTF-8"?>\n'):
    if description is None:
        description = ("<description><title-info><genre>prose</genre><author><first-name>Anna</first-name>"
                       "<last-name>Lind</last-name></author><book-title>Seeds</book-title>"
                       '<sequence name="Tests" number="2"/></title-info></description>')
    if root is None:
        root = f'<FictionBook xmlns="{FB}" xmlns:l="{XLINK}">'
    end = "</" + root[1:].split()[0].rstrip(">") + ">"
    return prolog + root + description + main + notes + comments + end + "\n"


def notes_body(sections, name="notes"):
    return f'<body name="{name}"><title><p>Notes</p></title>' + "".join(sections) + "</body>"


def section(id_, *paragraphs, title=None):
    title_xml = f"<title><p>{title}</p></title>" if title else ""
    return f'<section id="{id_}">{title_xml}' + "".join(paragraphs) + "</section>"


def ref(target, text, attrs=' type="note"', prefix="l"):
    return f'<a {prefix}:href="#{target}"{attrs}>{text}</a>'


def main_body(*paragraphs):
    return "<body><title><p>Chapter</p></title><section>" + "".join(paragraphs) + "</section></body>"


REFS_MAIN = main_body(
    f"<p>Plain{ref('n1', '[1]')} text.</p>",
    f"<p>Sup <sup>{ref('N2', '2', attrs='')}</sup> and {ref('n3', '<sup>3</sup>')} and {ref('c1', '*')}.</p>",
    f"<p><emphasis>Deep {ref('n4', '[4]')}</emphasis>{ref('n1', '[1]')}{ref('n1', '')}</p>",
    f"<p>Links {ref('missing', 'x')} <a l:href=\"http://example.org/\">web</a> <a href=\"#n1\">bare</a></p>",
    "<empty-line/>",
    f"<poem><stanza><v>Line{ref('n5', '5')}</v></stanza></poem>",
)
REFS_NOTES = notes_body([
    section("n1", "<p>One</p>", "<empty-line/>", "<p>Two</p>", title="1"),
    section("n2", f"<p>Refers on{ref('n3', '3')}</p>", title="2"),
    section("n3", f"<p>Refers back{ref('n2', '2')} and to itself{ref('n3', '3')}</p>"),
    section("n4", section("n5", "<p>Nested five</p>", title="5"), title="4"),
    '<section><p>no id</p><section id="n6"><p>six</p></section></section>',
    section("", "<p>empty id</p>"),
])
REFS_COMMENTS = notes_body([section("c1", "<p>A comment</p>"), section("n1", "<p>shadowed</p>")], name="comments")


def embedded_mode2():
    reference = f'<a xmlns="{FB}" xmlns:l="{XLINK}" l:href="#n1" type="note">[1]</a>'
    stored = base64.b64encode(reference.encode()).decode()
    marker = '<style name="notes"><strong> [1, </strong>One<style name="notesbody"/>Two<strong>]</strong></style>'
    main = main_body(f'<p>Text<style name="{stored}"></style>{marker} more.</p>',
                     f"<p>Fresh{ref('n1', '[1]')}</p>")
    mark = '<custom-info info-type="unnoted">2</custom-info>'
    description = f"<description><title-info><book-title>Marked</book-title></title-info>{mark}</description>"
    return book(main, REFS_NOTES, description=description)


def embedded_mode1():
    marker = '<style name="notes"><strong> [</strong><emphasis>One</emphasis><strong>]</strong></style>'
    main = main_body(f"<p>Text{ref('n1', '[1]')}{marker} more.</p>")
    description = ('<description><custom-info info-type="unnoted">1</custom-info>'
                   '<title-info><book-title>Marked</book-title></title-info>'
                   '<custom-info info-type="unnoted">3</custom-info><output mode="free"/></description>')
    return book(main, REFS_NOTES, description=description)


def hostile_holder():
    """A holder whose stored reference declares and uses an entity of its own,
    in a book marked with mode 3."""
    stored = base64.b64encode(b'<!DOCTYPE a [<!ENTITY e "x">]><a l:href="#n1" xmlns:l="' + XLINK.encode() +
                              b'">&e;</a>').decode()
    marker = '<style name="notes"><strong> [</strong>One<strong>]</strong></style>'
    main = main_body(f'<p>Text<style name="{stored}"/>{marker}</p>')
    description = '<description><custom-info info-type="unnoted">3</custom-info></description>'
    return book(main, REFS_NOTES, description=description)


def cp1251_book():
    main = main_body(f"<p>Текст{ref('прим1', '[1]')} и {ref('ПРИМ2', 'второе')}.</p>")
    notes = notes_body([section("прим1", "<p>Первое примечание</p>"), section("прим2", "<p>Второе</p>")])
    text = book(main, notes, prolog='<?xml version="1.0" encoding="windows-1251"?>\n')
    return text.encode("cp1251")


def prefixed_book():
    root = f'<fb:FictionBook xmlns:fb="{FB}" xmlns:xlink="{XLINK}">'
    main = (f'<fb:body><fb:section><fb:p>Pre<fb:a xlink:href="#n1" xmlns:xlink="{XLINK}">1</fb:a>'
            f'<a xmlns="urn:other" xmlns:q="{XLINK}" q:href="#n2">2</a></fb:p></fb:section></fb:body>')
    notes = ('<fb:body name="notes"><fb:section id="n1"><fb:p>One</fb:p></fb:section>'
             '<fb:section id="n2"><fb:p>Two</fb:p></fb:section></fb:body>')
    description = "<fb:description><fb:title-info><fb:book-title>P</fb:book-title></fb:title-info></fb:description>"
    return book(main, notes, description=description, root=root)


def no_namespace_book():
    root = f'<FictionBook xmlns:l="{XLINK}">'
    return book(main_body(f"<p>Bare{ref('n1', '[1]')}</p>"), notes_body([section("n1", "<p>One</p>")]), root=root)


def entities_book():
    prolog = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE FictionBook [\n'
              '<!ENTITY one "first">\n<!ENTITY two "&one; and <emphasis>second</emphasis>">\n]>\n')
    main = main_body(f"<p>Ent &one;{ref('n1', '&two;')}</p>", "<p><![CDATA[raw <a> text]]><!-- c --><?pi x?></p>")
    notes = notes_body([section("n1", "<p>&two; note</p>", "<![CDATA[cdata child]]>", "<!--comment child-->")])
    return book(main, notes, prolog=prolog)


def utf16_book():
    text = book(main_body(f"<p>Wide{ref('n1', '[1]')}</p>"), notes_body([section("n1", "<p>One</p>")]),
                prolog='<?xml version="1.0" encoding="UTF-16"?>\n')
    return b"\xff\xfe" + text.encode("utf-16-le")


def notes_referring_to_notes():
    """Each of 32 references copies a note of 32 references to a short note,
    and references nest 12 deep (in modes 2 and 3 each stores the one inside
    it): material for inputs whose embedding grows faster than they do."""
    nested = "x"
    for _ in range(12):
        nested = ref("n2", nested, attrs="")
    main = main_body("<p>" + ref("n1", "[1]") * 32 + "</p>", f"<p>{nested}</p>")
    notes = notes_body([section("n1", "<p>" + ref("n2", "[2]") * 32 + "</p>"), section("n2", "<p>Short note.</p>")])
    return book(main, notes)


def adjacent_cdata():
    """Text in thousands of CDATA sections side by side, in the main text and
    in a note: gathered into one text each."""
    sections = "<![CDATA[x]]>" * 4000
    main = main_body(f"<p>{sections}{ref('n1', '[1]')}</p>")
    return book(main, notes_body([section("n1", f"<p>{sections}</p>")]))


def write_books(folder):
    books = {
        "references.fb2": book(REFS_MAIN, REFS_NOTES, REFS_COMMENTS),
        "embedded-mode2.fb2": embedded_mode2(),
        "embedded-mode1-marks.fb2": embedded_mode1(),
        "cp1251.fb2": cp1251_book(),
        "stored-doctype.fb2": hostile_holder(),
        "prefixed.fb2": prefixed_book(),
        "no-namespace.fb2": no_namespace_book(),
        "entities.fb2": entities_book(),
        "utf16.fb2": utf16_book(),
        "notes-first.fb2": book(notes_body([section("n1", "<p>x</p>")]), notes_body([section("n1", "<p>y</p>")])),
        "nested-references.fb2": book(
            main_body(f"<p>Out{ref('n1', '[1' + ref('n2', '2') + ']')} tail</p>",
                      f"<p>{ref('n2', '<sup>' + ref('n1', 'in') + '</sup>')}</p>"),
            notes_body([section("n1", "<p>One</p>"), section("n2", f"<p>Two{ref('n1', '1')}</p>")])),
        "undeclared-default.fb2": book(
            main_body(f'<p>x<a xmlns="" l:href="#n1"><b>1</b></a></p>', f"<p>y{ref('n2', '2')}</p>"),
            notes_body([section("n1", '<p xmlns=""><b>x</b>t</p>'), section("n2", "<p>Two</p>")])),
        "reference-in-body.fb2": book(f"<body>{ref('n1', '1')}<p>x</p></body>", notes_body([section("n1", "<p>y</p>")])),
        "notes-referring-to-notes.fb2": notes_referring_to_notes(),
        "adjacent-cdata.fb2": adjacent_cdata(),
    }
    for name, content in books.items():
        data = content if isinstance(content, bytes) else content.encode("utf-8")
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


def info(name, mode=None, system=3, flag=0, date=(2020, 5, 17, 10, 30, 0)):
    entry = zipfile.ZipInfo(name, date_time=date)
    entry.create_system = system
    entry.flag_bits |= flag
    if mode is not None:
        entry.external_attr = mode << 16
    return entry


def archive(members, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for entry, data in members:
            entry.compress_type = method
            z.writestr(entry, data)
    return buffer.getvalue()


def mixed_methods(data):
    """Members deflated, stored, in bzip2 and in LZMA, with an archive comment."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, method in (("deflated.fb2", zipfile.ZIP_DEFLATED), ("stored.fb2", zipfile.ZIP_STORED),
                             ("bzip2.fb2", zipfile.ZIP_BZIP2), ("lzma.fb2", zipfile.ZIP_LZMA)):
            entry = info(name)
            entry.compress_type = method
            z.writestr(entry, data)
        z.comment = b"archive comment"
    return buffer.getvalue()


def zip64(data):
    """A member with Zip64 extra fields."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open(info("large.fb2"), "w", force_zip64=True) as member:
            member.write(data)
    return buffer.getvalue()


class Unseekable(io.RawIOBase):
    """A sink zipfile cannot seek in, so that it writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, chunk):
        self.data += chunk
        return len(chunk)


def streamed(data):
    sink = Unseekable()
    with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open(info("streamed.fb2"), "w") as member:
            member.write(data)
    return bytes(sink.data)


def encrypted_flag(raw):
    """Sets the "encrypted" flag of the first member in both of its headers."""
    data = bytearray(raw)
    for signature, flag_offset in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = data.find(signature)
        data[at + flag_offset] |= 0x01
    return bytes(data)


def write_archives(folder):
    small = book(main_body(f"<p>Zip{ref('n1', '[1]')}</p>"), notes_body([section("n1", "<p>One</p>")])).encode()
    archives = {
        "one-book.zip": archive([(info("book.fb2", stat.S_IFREG | 0o644), small)]),
        "stored.zip": archive([(info("Book.FB2"), small), (info("readme.txt"), b"hello")], zipfile.ZIP_STORED),
        "folders.zip": archive([
            (info("a/", stat.S_IFDIR | 0o755), b""),
            (info("a/b/book.fb2", stat.S_IFREG | 0o444), small),
            (info("c\\d\\book.fb2", system=0), small),
            (info("e/book.fb2"), b"second with the same bare name"),
        ]),
        "escapes.zip": archive([
            (info("../outside.fb2"), small),
            (info("/absolute.fb2"), small),
            (info("..\\outside2.fb2", system=0), small),
            (info("a/../../up.fb2"), small),
            (info("dir/.."), b"dots"),
            (info("dir/."), b"dot"),
        ]),
        "file-types.zip": archive([
            (info("link.fb2", stat.S_IFLNK | 0o777), b"../../etc/passwd"),
            (info("fifo.fb2", stat.S_IFIFO | 0o644), b""),
            (info("setuid.fb2", stat.S_IFREG | 0o4755), small),
            (info("dosdir.fb2", system=0), b""),
        ]),
        "names.zip": archive([
            (info("\u041a\u043d\u0438\u0433\u0430.fb2", flag=0x800), small),
            (info("utf8-unix-\u00e9.fb2"), small),
        ]),
    }
    archives["methods.zip"] = mixed_methods(small)
    archives["zip64.zip"] = zip64(small)
    archives["streamed.zip"] = streamed(small)
    archives["encrypted-flag.zip"] = encrypted_flag(archive([(info("secret.fb2"), small), (info("open.fb2"), small)]))
    # A name in CP866 without the UTF-8 flag, written by hand: zipfile would
    # store a non-ASCII name in UTF-8.
    cp866 = "\u041a\u043d\u0438\u0433\u0430.fb2".encode("cp866")
    placeholder = b"X" * len(cp866)
    raw = archive([(info(placeholder.decode(), system=0), small)])
    archives["cp866-name.zip"] = raw.replace(placeholder, cp866)
    archives["nested.zip"] = archive([(info("inner.zip"), archives["one-book.zip"]), (info("outer.fb2"), small)])
    for name, data in archives.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


def main():
    for kind, writer in (("book", write_books), ("zip", write_archives)):
        folder = os.path.join(HERE, "seeds", kind)
        os.makedirs(folder, exist_ok=True)
        writer(folder)


if __name__ == "__main__":
    main()
