# What the AT-SPI scripts share: walking the tree, finding brindle's window and its menu
# items, pressing, and collecting failures.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TITLE = "Orvel Brindlepad 5"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def children(acc):
    return [c for c in (acc.get_child_at_index(i) for i in range(acc.get_child_count())) if c is not None]


def find_all(acc, role, out=None):
    out = [] if out is None else out
    if acc.get_role() == role:
        out.append(acc)
    for child in children(acc):
        find_all(child, role, out)
    return out


def find_frame():
    for app in children(Atspi.get_desktop(0)):
        for frame in children(app):
            if frame.get_role() == Atspi.Role.FRAME and frame.get_name() == TITLE:
                return frame
    return None


def menu_item(frame, menu, name):
    bar = next(c for c in children(frame) if c.get_role() == Atspi.Role.MENU_BAR)
    top = next(m for m in children(bar) if m.get_name() == menu)
    popup = next(p for p in children(top) if p.get_role() == Atspi.Role.POPUP_MENU)
    return next(i for i in children(popup) if i.get_name() == name)


def press(acc):
    for i in range(acc.get_n_actions()):
        if acc.get_action_name(i).lower() in ("press", "click", "activate"):
            return acc.do_action(i)
    raise SystemExit(f"FAIL: {acc.get_name()} has no press action")


def wait_for(what, probe, timeout=30.0, step=lambda: time.sleep(0.1)):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = probe()
        if value:
            return value
        step()
    raise SystemExit(f"FAIL: timed out waiting for {what}")


def stop(app):
    """Ends brindle, which must still be running."""
    if app.poll() is None:
        app.terminate()
        app.wait(timeout=30)
    else:
        failures.append(f"brindle ended by itself with status {app.returncode}")


def report(name):
    """Ends the script, passing when nothing failed."""
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)
    print(f"AT-SPI {name} test passed")
