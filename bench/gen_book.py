#!/usr/bin/env python3
"""Writes a generated FB2 book for benchmarks and scaling tests.

The book has a main body of N paragraphs in sections of 50, every tenth
paragraph carrying a note reference; a notes body whose notes have one or two
paragraphs, every fifth note referring to the next one; and an optional
base64 image of the given size.
"""
import argparse
import base64
import os
import random

WORDS = ("маяк берег ветер волна шторм лодка смотритель огонь ночь утро "
         "the keeper wrote one line in the log and went down").split()


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize() + "."


def write_book(path, paragraphs, notes, image_bytes, seed=1):
    rng = random.Random(seed)
    with open(path, "w", encoding="utf-8") as out:
        w = out.write
        w('<?xml version="1.0" encoding="UTF-8"?>\n')
        w('<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" '
          'xmlns:l="http://www.w3.org/1999/xlink">\n')
        w('<description><title-info><genre>prose</genre><author><first-name>Bench</first-name>'
          '<last-name>Mark</last-name></author><book-title>Generated book</book-title>'
          '<lang>ru</lang></title-info></description>\n<body>\n')
        note = 0
        for i in range(paragraphs):
            if i % 50 == 0:
                if i:
                    w('</section>\n')
                w('<section><title><p>Глава %d</p></title>\n' % (i // 50 + 1))
            text = sentence(rng, 5)
            if notes and i % 10 == 9:
                note = note % notes + 1
                w('<p>%s <emphasis>%s</emphasis><a l:href="#n%d" type="note">[%d]</a> %s</p>\n'
                  % (text, rng.choice(WORDS), note, note, sentence(rng, 3)))
            else:
                w('<p>%s <strong>%s</strong> %s</p>\n' % (text, rng.choice(WORDS), sentence(rng, 3)))
        if paragraphs:
            w('</section>\n')
        w('</body>\n')
        if notes:
            w('<body name="notes"><title><p>Примечания</p></title>\n')
            for n in range(1, notes + 1):
                w('<section id="n%d"><title><p>%d</p></title><p>%s' % (n, n, sentence(rng, 10)))
                if n % 5 == 0 and n < notes:
                    w('<a l:href="#n%d" type="note">[%d]</a>' % (n + 1, n + 1))
                w('</p>')
                if n % 3 == 0:
                    w('<p>%s</p>' % sentence(rng, 8))
                w('</section>\n')
            w('</body>\n')
        if image_bytes:
            data = base64.b64encode(os.urandom(image_bytes)).decode("ascii")
            w('<binary id="cover.jpg" content-type="image/jpeg">%s</binary>\n' % data)
        w('</FictionBook>\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("path")
    parser.add_argument("--paragraphs", type=int, default=200000)
    parser.add_argument("--notes", type=int, default=20000)
    parser.add_argument("--image-bytes", type=int, default=7500000,
                        help="raw image size; base64 makes it 4/3 larger")
    args = parser.parse_args()
    write_book(args.path, args.paragraphs, args.notes, args.image_bytes)


if __name__ == "__main__":
    main()
