#!/usr/bin/python3
# Prints what AT-SPI shows of the running applications whose name is one of
# the arguments (every application without arguments): one line per object
# with a name, as "app<TAB>role<TAB>name<TAB>x<TAB>y<TAB>width<TAB>height"
# (screen coordinates; -1 where the object has no extents). The e2e tests
# read real windows of programs they did not write through it.
import sys

import pyatspi


def extents(node):
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height
    except Exception:
        return -1, -1, -1, -1


def walk(app_name, node, depth):
    try:
        name = node.name or ""
        role = node.getRoleName()
    except Exception:
        return
    if name:
        fields = [app_name, role, name.replace("\t", " ").replace("\n", " ")]
        fields += [str(v) for v in extents(node)]
        print("\t".join(fields))
    if depth > 40:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(app_name, child, depth + 1)


def main():
    wanted = set(sys.argv[1:])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or (wanted and app.name not in wanted):
            continue
        walk(app.name, app, 0)


main()
