#!/usr/bin/env python3
"""Copies books into a seed folder for the book fuzzer, cutting those larger
than the fuzzer's input limit down to a well-formed book under it: images
go, and each body keeps its first parts (so the main text keeps its first
references and the note bodies their first notes).

Usage: shrink_books.py LIMIT DESTINATION BOOK...
"""

import io
import os
import re
import shutil
import sys
import xml.etree.ElementTree as ET


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def size(element):
    return len(ET.tostring(element, encoding="utf-8"))


def trim(element, budget):
    """Keeps the children of element that fit in budget bytes, in order; the
    first one that does not fit is trimmed in turn, and the rest go."""
    used = 0
    children = list(element)
    for index, child in enumerate(children):
        need = size(child)
        if used + need <= budget:
            used += need
            continue
        if budget - used > 256:
            trim(child, budget - used - 64)
            index += 1
        for late in children[index:]:
            element.remove(late)
        return


def shrink(data, limit):
    namespaces = []
    for event, item in ET.iterparse(io.BytesIO(data), events=("start-ns",)):
        namespaces.append(item)
    for prefix, uri in namespaces:
        try:
            ET.register_namespace(prefix, uri)
        except ValueError:
            pass
    root = ET.fromstring(data)
    for binary in [child for child in root if local(child.tag) == "binary"]:
        root.remove(binary)
    bodies = [child for child in root if local(child.tag) == "body"]
    if bodies:
        budget = int(limit * 0.7)
        trim(bodies[0], budget * 2 // 3)
        for body in bodies[1:]:
            trim(body, budget // 3 // len(bodies[1:]))
    match = re.match(rb'<\?xml[^>]*encoding=["\']([A-Za-z0-9._-]+)', data)
    encoding = match.group(1).decode() if match else "utf-8"
    try:
        out = ET.tostring(root, encoding=encoding, xml_declaration=True)
    except LookupError:
        out = ET.tostring(root, encoding="utf-8", xml_declaration=True)
    return out if len(out) <= limit else None


def main():
    limit = int(sys.argv[1])
    destination = sys.argv[2]
    for path in sys.argv[3:]:
        target = os.path.join(destination, os.path.basename(path))
        if os.path.getsize(path) <= limit:
            shutil.copyfile(path, target)
            continue
        with open(path, "rb") as source:
            data = source.read()
        try:
            out = shrink(data, limit)
        except (ET.ParseError, ValueError, LookupError):
            out = None
        if out is not None:
            with open(target, "wb") as sink:
                sink.write(out)


if __name__ == "__main__":
    main()
