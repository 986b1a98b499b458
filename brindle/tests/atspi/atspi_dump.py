#!/usr/bin/python3
# Prints the AT-SPI tree of a running application: atspi_dump.py APP_NAME
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi


def walk(acc, depth):
    states = acc.get_state_set()
    flags = "".join(c for c, s in (("E", Atspi.StateType.ENABLED), ("S", Atspi.StateType.SENSITIVE),
                                   ("V", Atspi.StateType.VISIBLE), ("C", Atspi.StateType.CHECKED))
                    if states.contains(s))
    print("  " * depth + f"[{acc.get_role_name()}] {acc.get_name()!r} {flags}")
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1)


desktop = Atspi.get_desktop(0)
print("apps:", [desktop.get_child_at_index(i).get_name() for i in range(desktop.get_child_count())])
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and (app.get_name() == sys.argv[1] or sys.argv[1] == "*"):
        walk(app, 0)
