#!/usr/bin/python3
# exit_by_menu.py BRINDLE: starts brindle, opens a document with File > New, ends it with
# File > Exit through AT-SPI, and passes when it ends by itself with status 0 and nothing on
# stderr. Used on an installed brindle, whose settings file beside /usr/bin cannot be written:
# that write, made on the way out, must fail silently.
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from atspi_common import children, menu_item, press  # noqa: E402

# This version's bindings mark the action calls deprecated without offering a replacement.
warnings.filterwarnings("ignore", category=DeprecationWarning)


Atspi.get_desktop(0)  # starts the accessibility bus before the program looks for it
app = subprocess.Popen([sys.argv[1]], stderr=subprocess.PIPE, text=True)
frame = None
for _ in range(300):
    desktop = Atspi.get_desktop(0)
    frame = next((f for a in children(desktop) for f in children(a)
                  if f.get_role() == Atspi.Role.FRAME and f.get_name() == "Orvel Brindlepad 5"), None)
    if frame:
        break
    time.sleep(0.1)
if frame is None:
    app.kill()
    raise SystemExit("FAIL: no brindle window on the accessibility bus")
press(menu_item(frame, "File", "New"))
time.sleep(0.5)
press(menu_item(frame, "File", "Exit"))
try:
    _, err = app.communicate(timeout=30)
except subprocess.TimeoutExpired:
    app.kill()
    raise SystemExit("FAIL: brindle did not end after File > Exit")
err = "\n".join(line for line in err.splitlines() if "QStandardPaths" not in line and line.strip())
if app.returncode != 0 or err:
    raise SystemExit(f"FAIL: brindle ended with status {app.returncode}: {err}")
print("brindle ended by File > Exit with status 0 and a silent settings write")
