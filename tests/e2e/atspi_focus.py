#!/usr/bin/python3
"""Presses a key again and again and tells where the keyboard focus went.

    atspi_focus.py PID XDOTOOL KEY COUNT

presses KEY (an xdotool key name, such as Tab or shift+Tab) COUNT times
through the xdotool program XDOTOOL and prints one JSON array with one entry
a press: where the focus came to rest after that press, as
{"role", "name", "document", "x", "y", "width", "height"} (extents in screen
pixels; "document": the name of the web document that holds it), or null
when nothing gained the focus. That is the last object of a web document
that gained the focus after the press and still has it (the events of the
window and of its web processes come on separate ways, in no fixed order,
and one of an earlier focus may come again late), else the object that
gained the focus last. The web content of the program whose process
is PID lives in web processes of its own, so every object of the session's
accessibility bus counts (the e2e runner gives each test a bus of its own).
Exit code 2 when no such program is on the bus.
"""
import json
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

SETTLE_SECONDS = 0.9
# Presses on a busy machine: the focus event may come late.
MAX_SETTLE_SECONDS = 1.5


def document_of(acc):
    node = acc
    for _ in range(64):
        try:
            node = node.parent
        except Exception:
            return ""
        if node is None:
            return ""
        try:
            if node.getRoleName() in ("document web", "document frame"):
                return node.name or ""
        except Exception:
            return ""
    return ""


def describe(acc):
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y, width, height = box.x, box.y, box.width, box.height
    except Exception:
        x, y, width, height = 0, 0, 0, 0
    return {
        "role": acc.getRoleName(),
        "name": acc.name or "",
        "document": document_of(acc),
        "x": x, "y": y, "width": width, "height": height,
    }


def still_focused(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def resting(gained):
    for acc, stop in reversed(gained):
        if stop["document"] and still_focused(acc):
            return stop
    return gained[-1][1] if gained else None


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 1
    pid, xdotool, key, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    gained = []

    def on_focus(event):
        try:
            if event.detail1 != 1:
                return
            gained.append((event.source, describe(event.source)))
        except Exception:
            pass

    desktop = pyatspi.Registry.getDesktop(0)
    if not any(desktop.getChildAtIndex(i) is not None and desktop.getChildAtIndex(i).get_process_id() == pid
               for i in range(desktop.childCount)):
        return 2
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    context = GLib.MainContext.default()

    def pump(seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while context.pending():
                context.iteration(False)
            time.sleep(0.01)

    pump(0.3)
    stops = []
    for _ in range(count):
        del gained[:]
        subprocess.run([xdotool, "key", key], check=False)
        pump(SETTLE_SECONDS)
        waited = SETTLE_SECONDS
        while not gained and waited < MAX_SETTLE_SECONDS:
            pump(0.2)
            waited += 0.2
        stops.append(resting(gained))
    print(json.dumps(stops, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
