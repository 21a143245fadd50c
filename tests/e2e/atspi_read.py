#!/usr/bin/python3
"""Reads a program's windows as a screen reader does, over AT-SPI.

    atspi_read.py PID

prints one JSON array: every accessible object of the program whose process
is PID (its web content included), depth first, as
{"depth", "role", "name", "description", "text", "level", "landmark",
"showing", "focused", "editable", "x", "y", "width", "height"}, the extents in screen pixels, and for headings
"line_width": the width in pixels of their text's first line as drawn. Exit
code 2 when no such program is on the accessibility bus.
"""
import json
import sys

import pyatspi

MAX_NODES = 20000


def attributes(acc):
    out = {}
    try:
        for item in acc.getAttributes():
            key, _, value = item.partition(":")
            out[key] = value
    except Exception:
        pass
    return out


def text_of(acc):
    try:
        text = acc.queryText()
    except NotImplementedError:
        return ""
    except Exception:
        return ""
    try:
        return text.getText(0, -1).replace("\ufffc", "").strip()
    except Exception:
        return ""


def first_line_width(acc):
    try:
        text = acc.queryText()
        whole = text.getText(0, -1)
    except Exception:
        return 0
    end = whole.find("\n")
    end = end if end >= 0 else len(whole)
    if end == 0:
        return 0
    try:
        first = text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
        last = text.getCharacterExtents(end - 1, pyatspi.DESKTOP_COORDS)
        return last[0] + last[2] - first[0]
    except Exception as error:
        print("line width: %s" % error, file=sys.stderr)
        return 0


def extents_of(acc):
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height
    except Exception:
        return 0, 0, 0, 0


def walk(acc, depth, out):
    if len(out) >= MAX_NODES or acc is None:
        return
    try:
        states = acc.getState()
        role = acc.getRoleName()
        name = acc.name or ""
        description = acc.description or ""
    except Exception:
        return
    attrs = attributes(acc)
    x, y, width, height = extents_of(acc)
    level = attrs.get("level", "")
    node = {
        "depth": depth,
        "role": role,
        "name": name,
        "description": description,
        "text": text_of(acc),
        "level": int(level) if level.isdigit() else 0,
        "landmark": attrs.get("xml-roles", ""),
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "editable": states.contains(pyatspi.STATE_EDITABLE),
        "x": x, "y": y, "width": width, "height": height,
    }
    if role == "heading":
        node["line_width"] = first_line_width(acc)
    out.append(node)
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, out)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 1
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    found = False
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        found = True
        walk(app, 0, out)
    print(json.dumps(out, ensure_ascii=False))
    return 0 if found else 2


if __name__ == "__main__":
    sys.exit(main())
