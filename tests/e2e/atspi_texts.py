#!/usr/bin/python3
# What a running program shows, read through the accessibility bus (AT-SPI):
#
#   atspi_texts.py PID            prints the names and texts of its windows'
#                                 objects, web content included, one a line
#   atspi_texts.py PID --press NAME
#                                 presses the first button named NAME; exit
#                                 code 0 when one was pressed, 3 when none
#
# Exit code 2 when no application of that process is on the bus.
import sys

import pyatspi

MAX_NODES = 5000


def application_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def nodes(root):
    """Every object below root, depth first, at most MAX_NODES of them."""
    stack = [root]
    count = 0
    while stack and count < MAX_NODES:
        node = stack.pop()
        if node is None:
            continue
        count += 1
        yield node
        try:
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            children = []
        stack.extend(reversed(children))


def texts(node):
    out = []
    try:
        if node.name:
            out.append(node.name)
    except Exception:
        pass
    try:
        text = node.queryText()
        content = text.getText(0, text.characterCount)
        if content and content.strip():
            out.append(content)
    except Exception:
        pass
    return out


def press(root, name):
    for node in nodes(root):
        try:
            if node.getRole() != pyatspi.ROLE_PUSH_BUTTON or node.name.strip() != name:
                continue
            action = node.queryAction()
            for index in range(action.nActions):
                if action.getName(index) in ("press", "click", "activate"):
                    return action.doAction(index)
            return action.doAction(0)
        except Exception:
            continue
    return False


def main():
    if len(sys.argv) not in (2, 4) or (len(sys.argv) == 4 and sys.argv[2] != "--press"):
        print("usage: atspi_texts.py PID [--press NAME]", file=sys.stderr)
        return 64
    app = application_of(int(sys.argv[1]))
    if app is None:
        return 2
    if len(sys.argv) == 4:
        return 0 if press(app, sys.argv[3]) else 3
    for node in nodes(app):
        for line in texts(node):
            print(" ".join(line.split()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
