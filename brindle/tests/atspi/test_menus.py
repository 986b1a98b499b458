#!/usr/bin/python3
# Starts brindle (argv[1]) and checks through AT-SPI, as a screen reader or an automation tool
# sees it, that every menu item and tool button has a name and the enabled state the program
# gives it: with no document, after one New, and after a second New.
import subprocess
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from atspi_common import TITLE, check, children, find_all, find_frame, press, report, stop, wait_for  # noqa: E402

# This version's bindings mark the action calls deprecated without offering a replacement.
warnings.filterwarnings("ignore", category=DeprecationWarning)

# Menu bar -> menu -> item names, in order, as AT-SPI shows them (accelerator marks removed).
MENUS = {
    "File": ["New", "Open", "Save", "Save As...", "Save All", "Close", "Close All", "Exit"],
    "Edit": ["Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"],
    "Search": ["Find...", "Find Next", "Replace..."],
    "Tools": ["Word Count", "Word Wrap", "Font Setting..."],
    "WorkSpace": ["Next"],
    "Help": ["About"],
}
SUBMENUS = {("Edit", "Delete"): ["Delete Selection", "Delete Line"]}
TOOL_BUTTONS = ["New", "Open", "Save", "Save All", "Cut", "Copy", "Paste", "Delete Selection", "Find"]

ALWAYS = {"File/New", "File/Open", "File/Exit", "Tools/Font Setting...", "Help/About"}
# With a document but no text: what needs a document is on; what needs text, a selection,
# an undo step or a second document is off.
NEEDS_TEXT = {"Edit/Undo", "Edit/Redo", "Edit/Cut", "Edit/Copy", "Edit/Delete/Delete Selection"}
# Paste is offered whenever there is a document, whatever the clipboard holds; Delete Line
# needs only a document, since an empty line can be deleted too.


def expected(path, documents):
    """Enabled state of a menu item (path 'Menu/Item') for the given number of open documents."""
    if path in ALWAYS:
        return True
    if documents == 0:
        return False
    if path in NEEDS_TEXT:
        return False
    if path == "WorkSpace/Next":
        return documents > 1
    return True


def expected_button(name, documents):
    paths = {"New": "File/New", "Open": "File/Open", "Save": "File/Save", "Save All": "File/Save All",
             "Cut": "Edit/Cut", "Copy": "Edit/Copy", "Paste": "Edit/Paste",
             "Delete Selection": "Edit/Delete/Delete Selection", "Find": "Search/Find..."}
    return expected(paths[name], documents)


def enabled(acc):
    states = acc.get_state_set()
    return states.contains(Atspi.StateType.ENABLED) and states.contains(Atspi.StateType.SENSITIVE)


def entries(menu):
    """The items of a menu bar entry or submenu: Qt puts them in a popup menu below it."""
    result = []
    for child in children(menu):
        if child.get_role() == Atspi.Role.POPUP_MENU:
            result += [c for c in children(child) if c.get_role() != Atspi.Role.SEPARATOR]
    return result


def read_menus(frame):
    """{'Menu/Item': (accessible, enabled)} for every item, submenus included, and the bar's names.
    An item counts as enabled only when the menu holding it is, as a user finds it."""
    bars = find_all(frame, Atspi.Role.MENU_BAR)
    check(len(bars) == 1, f"one menu bar expected, found {len(bars)}")
    items = {}
    top = []
    for menu in children(bars[0]):
        name = menu.get_name()
        top.append(name)
        items[name] = (menu, enabled(menu))
        for item in entries(menu):
            path = f"{name}/{item.get_name()}"
            items[path] = (item, enabled(item) and items[name][1])
            for sub in entries(item):
                items[f"{path}/{sub.get_name()}"] = (sub, enabled(sub) and items[path][1])
    return top, items


def read_tool_buttons(frame):
    """(name, enabled, accessible) of the tool bar's visible buttons; every button, the hidden
    overflow button included, must have a name."""
    buttons = []
    for bar in find_all(frame, Atspi.Role.TOOL_BAR):
        for b in children(bar):
            if b.get_role() not in (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.CHECK_BOX):
                continue
            check(b.get_name() != "", f"a {b.get_role_name()} of the tool bar has no name")
            if b.get_state_set().contains(Atspi.StateType.VISIBLE):
                buttons.append((b.get_name(), enabled(b), b))
    return buttons


def check_state(frame, documents):
    top, items = read_menus(frame)
    check(top == list(MENUS), f"menu bar {top}, expected {list(MENUS)}")
    for menu, names in MENUS.items():
        found = [p.split("/", 1)[1] for p in items if p.startswith(menu + "/") and p.count("/") == 1]
        check(found == names, f"menu {menu}: {found}, expected {names}")
        for name in names:
            path = f"{menu}/{name}"
            if (menu, name) in SUBMENUS:
                subs = [p.split("/")[2] for p in items if p.startswith(path + "/")]
                check(subs == SUBMENUS[(menu, name)], f"submenu {path}: {subs}")
                # The submenu itself is off while there is nothing to delete in.
                check(items[path][1] == (documents > 0), f"{path} enabled={items[path][1]} with {documents} documents")
                for sub in subs:
                    p = f"{path}/{sub}"
                    check(items[p][1] == expected(p, documents), f"{p} enabled={items[p][1]} with {documents} documents")
            elif path in items:
                check(items[path][1] == expected(path, documents),
                      f"{path} enabled={items[path][1]} with {documents} documents")
    buttons = read_tool_buttons(frame)
    names = [b[0] for b in buttons]
    check(names == TOOL_BUTTONS, f"tool buttons {names}, expected {TOOL_BUTTONS}")
    for name, on, _ in buttons:
        if name in TOOL_BUTTONS:
            check(on == expected_button(name, documents), f"tool button {name} enabled={on} with {documents} documents")
    print(f"{documents} document(s): {len(items)} menu entries and {len(buttons)} tool buttons read")
    return items, buttons


def main():
    # Reaching the desktop first starts the accessibility bus, which the program looks for
    # once, at its start.
    Atspi.get_desktop(0)
    app = subprocess.Popen([sys.argv[1]])
    try:
        frame = wait_for("the brindle window on the accessibility bus", find_frame)
        items, _ = check_state(frame, 0)
        for line in sorted(items):
            print(f"  {line}: {'enabled' if items[line][1] else 'disabled'}")
        for documents in (1, 2):
            press(read_menus(frame)[1]["File/New"][0])
            # The state follows the new tab; wait until the program shows it, then check all.
            wait_for(f"document {documents}", lambda: read_menus(frame)[1]["File/Close"][1]
                     and (documents < 2 or read_menus(frame)[1]["WorkSpace/Next"][1]))
            check_state(frame, documents)
        # The tool button runs the same command as the menu item.
        buttons = {b[0]: b[2] for b in read_tool_buttons(frame)}
        before = len(find_all(frame, Atspi.Role.PAGE_TAB))
        press(buttons["New"])
        wait_for("a third tab", lambda: len(find_all(frame, Atspi.Role.PAGE_TAB)) == before + 1)
        print(f"tabs after the New tool button: {before + 1}")
    finally:
        stop(app)
    report("menu")


if __name__ == "__main__":
    main()
