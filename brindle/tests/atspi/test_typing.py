#!/usr/bin/python3
# test_typing.py BRINDLE: with a listener registered for the text events a screen reader
# listens to (object:text-changed, object:text-caret-moved, object:text-selection-changed),
# starts brindle, opens a document and types into it with real key presses (xdotool): some
# characters, Backspace, Delete, Enter, a selection, typing over it and undo. Passes when
# brindle keeps running and every step is announced with its text and caret.
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from atspi_common import TITLE, check, find_all, find_frame, menu_item, press, report, stop  # noqa: E402
import atspi_common  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)

events = []


def pump(seconds):
    """Lets the listener receive what is on its way for a while."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(what, probe, app, timeout=20.0):
    """Waits while the listener receives; fails at once when brindle has ended."""
    def step():
        pump(0.1)
        if app.poll() is not None:
            raise SystemExit(f"FAIL: brindle ended with status {app.returncode} while waiting for {what}")
    return atspi_common.wait_for(what, probe, timeout, step)


def on_event(event):
    # The source may be gone by the time it is read; what the event carries is kept as is.
    kind = event.type
    detail = event.any_data if isinstance(event.any_data, str) else None
    events.append((kind, event.detail1, event.detail2, detail))


def editor(frame):
    texts = [t for t in find_all(frame, Atspi.Role.TEXT)
             if t.get_state_set().contains(Atspi.StateType.EDITABLE)
             and t.get_state_set().contains(Atspi.StateType.MULTI_LINE)]
    return texts[0] if texts else None


def text_of(acc):
    t = acc.get_text_iface()
    return t.get_text(0, t.get_character_count())


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def step(what, keys, app, acc, expect_text, expect_caret, expect):
    """Presses keys, waits until the text and caret are as expected, and checks that the
    events expected arrived since the step began: a list of (type prefix, detail1, text)."""
    first = len(events)
    for k in keys:
        if k.startswith("type:"):
            xdotool("type", "--delay", "30", k[5:])
        else:
            xdotool("key", k)
    wait_for(f"{what}: text {expect_text!r}, caret {expect_caret}", lambda: text_of(acc) == expect_text
             and acc.get_text_iface().get_caret_offset() == expect_caret, app)
    pump(0.5)
    got = events[first:]
    for kind, detail1, text in expect:
        found = any(e[0].startswith(kind) and (detail1 is None or e[1] == detail1)
                    and (text is None or e[3] == text) for e in got)
        check(found, f"{what}: no {kind} at {detail1} with {text!r}; got {got}")
    print(f"{what}: {len(got)} events: " + ", ".join(f"{e[0]}({e[1]},{e[2]},{e[3]!r})" for e in got))


def main():
    Atspi.get_desktop(0)  # starts the accessibility bus before the program looks for it
    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:text-changed", "object:text-caret-moved", "object:text-selection-changed"):
        listener.register(kind)
    app = subprocess.Popen([sys.argv[1]])
    try:
        frame = wait_for("the brindle window on the accessibility bus", find_frame, app)
        press(menu_item(frame, "File", "New"))
        acc = wait_for("the document's text", lambda: editor(frame), app)
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE],
                                check=True, capture_output=True, text=True).stdout.split()[0]
        xdotool("windowactivate", "--sync", window)
        acc.get_component_iface().grab_focus()
        pump(0.5)
        step("typing", ["type:ab"], app, acc, "ab", 2,
             [("object:text-changed:insert", 0, "a"), ("object:text-changed:insert", 1, "b"),
              ("object:text-caret-moved", 2, None)])
        step("Enter", ["Return"], app, acc, "ab\n", 3,
             [("object:text-changed:insert", 2, "\n"), ("object:text-caret-moved", 3, None)])
        step("Backspace", ["BackSpace"], app, acc, "ab", 2,
             [("object:text-changed:delete", 2, "\n"), ("object:text-caret-moved", 2, None)])
        step("Left and Delete", ["Left", "Delete"], app, acc, "a", 1,
             [("object:text-caret-moved", 1, None), ("object:text-changed:delete", 1, "b")])
        step("typing more", ["type:cd"], app, acc, "acd", 3,
             [("object:text-changed:insert", 1, "c"), ("object:text-changed:insert", 2, "d")])
        step("selecting", ["shift+Left", "shift+Left"], app, acc, "acd", 1,
             [("object:text-selection-changed", None, None), ("object:text-caret-moved", 1, None)])
        step("typing over the selection", ["type:x"], app, acc, "ax", 2,
             [("object:text-changed:delete", 1, "cd"), ("object:text-changed:insert", 1, "x"),
              ("object:text-selection-changed", None, None), ("object:text-caret-moved", 2, None)])
        step("undo", ["ctrl+z"], app, acc, "acd", 3,
             [("object:text-changed:delete", 1, "x"), ("object:text-changed:insert", 1, "cd"),
              ("object:text-caret-moved", 3, None)])
    finally:
        stop(app)
    report("typing")


if __name__ == "__main__":
    main()
