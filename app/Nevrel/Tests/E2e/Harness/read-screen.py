#!/usr/bin/python3
# Reads the running application's windows as a screen reader does, through
# the desktop's accessibility interface (AT-SPI): every node that shows,
# one line each, tab-separated:
#
#   <window> <role> <name> <x> <y> <width> <height> <enabled: 1 or 0>
#
# and with --states a ninth field: the states a screen reader announces
# that it holds (selected, focused, checked, pressed, expanded, editable,
# and active for the window that has the keyboard), by those names,
# comma-separated; the name is then the node's own name alone (a
# description is read as a hint, not as what the node is called).
# With --details as well, three more fields: the description (the hint;
# for a text field without one, its placeholder), the text of an editable
# text field, and the names of the actions a screen reader can do on the
# node, comma-separated. With --press NAME, nothing is read: the first
# showing node of that name is pressed through its press action, as a
# screen reader's "activate" does (exit status 2 when there is none). With
# --listen SECONDS, nothing is read either: it prints "ready" once it
# listens, then for that long one line per name change the application
# announces, "<role> <name>" (the name as a reader then reads it).
#
#   read-screen.py --pid PID [--tray-menu CLASS | --tray-icon CLASS |
#                             --menu-at X,Y,BUTTON] [--choose NAME] [--states
#                             [--details]] [--press NAME] [--listen SECONDS]
#
# With --tray-menu, it opens the menu of the application's tray icon (the
# application's window inside the window of the tray of that X class) with
# the right button, as a person does, reads that menu instead and closes it
# with Escape; --menu-at does the same with the menu a click of that mouse
# button at that point opens. With --choose, the entry of that name is
# clicked instead of closing the menu (when it has one). With --tray-icon,
# it prints where that icon is instead ("<x> <y>", its centre). Runs in the
# application's environment (its DISPLAY and session bus).
#
#   read-screen.py --pid PID --value NAME [--do ACTION | --set NUMBER]
#
# With --value, it reads the node of that name that holds a value (a
# slider), one line, tab-separated:
#
#   <role> <value> <minimum> <maximum> <step> <description> <actions>
#
# the actions by their names, comma-separated; with --do it first does
# that action of it ("Increase", "Decrease"), with --set it first sets its
# value, as a screen reader does, and reads it after.
#
#   read-screen.py --pid PID --listen EVENT[,EVENT...]
#
# With --listen, it listens for those events of the application (such as
# object:state-changed:selected), prints "listening" once it hears them,
# then each as it comes, one line each, tab-separated:
#
#   <event> <detail1> <role of its node> <name of its node>
#   <role of its parent> <name of its parent>
#
# (the role "gone" and no name when the node had gone when it was asked;
# the parent's fields empty when it has none or had gone)
# until --timeout has passed. Exit status: 0 read, 2 the application, its
# icon, its menu or the node was not found.

import argparse
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402

import pyatspi  # noqa: E402

MENU_ROLES = {pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU}
ITEM_ROLES = {pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM}


def find_app(pid, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                if app is not None and app.get_process_id() == pid:
                    return app
        except GLib.Error:
            pass
        time.sleep(0.2)
    return None


SPOKEN_STATES = (
    ("selected", pyatspi.STATE_SELECTED),
    ("focused", pyatspi.STATE_FOCUSED),
    ("checked", pyatspi.STATE_CHECKED),
    ("pressed", pyatspi.STATE_PRESSED),
    ("expanded", pyatspi.STATE_EXPANDED),
    ("editable", pyatspi.STATE_EDITABLE),
    ("active", pyatspi.STATE_ACTIVE),
)
WITH_STATES = False
WITH_DETAILS = False


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def write(window, node):
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        where = (extents.x, extents.y, extents.width, extents.height)
    except (NotImplementedError, GLib.Error):
        where = (-1, -1, 0, 0)
    states = node.getState()
    enabled = states.contains(pyatspi.STATE_ENABLED)
    name = node.name if WITH_STATES else (node.name or node.description)
    fields = [clean(window), node.getRoleName(), clean(name)]
    fields += [str(value) for value in where] + ["1" if enabled else "0"]
    if WITH_STATES:
        fields.append(",".join(name for name, state in SPOKEN_STATES if states.contains(state)))
        if WITH_DETAILS:
            fields += details(node, states)
    print("\t".join(fields), flush=True)


def details(node, states):
    text = ""
    if states.contains(pyatspi.STATE_EDITABLE):
        try:
            text = node.queryText().getText(0, -1)
        except (NotImplementedError, GLib.Error):
            pass
    actions = []
    try:
        action = node.queryAction()
        actions = [action.getName(index) for index in range(action.nActions)]
    except (NotImplementedError, GLib.Error):
        pass
    return [clean(node.description), clean(text), clean(",".join(actions))]


def walk(window, node, depth=0):
    if depth > 60:
        return
    write(window, node)
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
            walk(window, child, depth + 1)


def find_named(node, name, depth=0):
    if depth > 60:
        return None
    if node.name == name:
        return node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
            found = find_named(child, name, depth + 1)
            if found is not None:
                return found
    return None


def press(app, name):
    app.clear_cache()
    for index in range(app.childCount):
        window = app.getChildAtIndex(index)
        if window is None or not window.getState().contains(pyatspi.STATE_SHOWING):
            continue
        node = find_named(window, name)
        if node is None:
            continue
        try:
            action = node.queryAction()
        except (NotImplementedError, GLib.Error):
            return False
        for each in range(action.nActions):
            if action.getName(each).lower() == "press":
                return action.doAction(each)
        return False
    return False


def listen_names(pid, seconds):
    def on_event(event):
        try:
            source = event.source
            if source.get_process_id() != pid:
                return
            # What the announcement tells a reader: it reads the name anew.
            source.clear_cache()
            print("%s\t%s" % (source.getRoleName(), clean(source.name)), flush=True)
        except (GLib.Error, NotImplementedError, AttributeError):
            pass

    pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-name")
    print("ready", flush=True)
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.05)


def read_windows(app):
    app.clear_cache()
    for index in range(app.childCount):
        window = app.getChildAtIndex(index)
        if window is None or not window.getState().contains(pyatspi.STATE_SHOWING):
            continue
        walk(window.name or window.getRoleName(), window)


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], check=False, capture_output=True, text=True).stdout


def geometry(window):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split() if "=" in line)
    try:
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    except (KeyError, ValueError):
        return None


def tray_icon(pid, tray_class):
    # The icon is no window of the accessibility tree: Qt hands an X window
    # of its own to the XEmbed tray. It is the application's window that
    # lies inside the tray's.
    trays = [geometry(w) for w in xdotool("search", "--onlyvisible", "--class", tray_class).split()]
    trays = [t for t in trays if t is not None and t[2] > 0 and t[3] > 0]
    for window in xdotool("search", "--onlyvisible", "--pid", str(pid)).split():
        icon = geometry(window)
        if icon is None or icon[2] <= 0 or icon[3] <= 0:
            continue
        for tray in trays:
            if (
                tray[0] <= icon[0]
                and tray[1] <= icon[1]
                and icon[0] + icon[2] <= tray[0] + tray[2]
                and icon[1] + icon[3] <= tray[1] + tray[3]
            ):
                return (icon[0] + icon[2] // 2, icon[1] + icon[3] // 2)
    return None


def read_menu(pid, at, button, choose, timeout):
    # Qt does not list its pop-up menus among the application's windows; a
    # screen reader learns of them from their events.
    found = {}

    def on_event(event):
        try:
            source = event.source
            if source.get_process_id() != pid:
                return
            role = source.getRole()
            if role in MENU_ROLES:
                found["menu"] = source
            elif role in ITEM_ROLES:
                found["menu"] = source.parent
        except (GLib.Error, NotImplementedError, AttributeError):
            pass

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed", "window:", "object:children-changed")
    end = time.monotonic() + timeout
    xdotool("mousemove", str(at[0]), str(at[1]), "click", str(button))
    context = GLib.MainContext.default()
    while "menu" not in found and time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.05)
    menu = found.get("menu")
    if menu is None:
        return False
    chosen = None
    for index in range(menu.childCount):
        item = menu.getChildAtIndex(index)
        if item is not None:
            write("menu", item)
            if choose and item.name == choose:
                chosen = item
    if chosen is not None:
        extents = chosen.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        centre = (extents.x + extents.width // 2, extents.y + extents.height // 2)
        xdotool("mousemove", str(centre[0]), str(centre[1]), "click", "1")
    else:
        xdotool("key", "Escape")
    return True


def find_valued(app, name):
    found = []

    def look(node, depth):
        if depth > 60:
            return
        for index in range(node.childCount):
            child = node.getChildAtIndex(index)
            if child is None or not child.getState().contains(pyatspi.STATE_SHOWING):
                continue
            if child.name == name:
                try:
                    child.queryValue()
                    found.append(child)
                except NotImplementedError:
                    pass
            look(child, depth + 1)

    app.clear_cache()
    look(app, 0)
    return found[0] if len(found) == 1 else None


def write_value(node):
    node.clear_cache()
    value = node.queryValue()
    try:
        action = node.queryAction()
        actions = [action.getName(index) for index in range(action.nActions)]
    except NotImplementedError:
        actions = []
    fields = [node.getRoleName()]
    fields += ["%g" % number for number in (value.currentValue, value.minimumValue, value.maximumValue)]
    fields += ["%g" % value.minimumIncrement, clean(node.description), ",".join(actions)]
    print("\t".join(fields), flush=True)


def change_value(node, do, number):
    if do:
        action = node.queryAction()
        names = [action.getName(index) for index in range(action.nActions)]
        if do not in names:
            return False
        action.doAction(names.index(do))
    elif number is not None:
        node.queryValue().currentValue = number
    return True


def listen(pid, events, timeout):
    def on_event(event):
        try:
            source = event.source
            if source.get_process_id() != pid:
                return
        except (GLib.Error, NotImplementedError, AttributeError):
            return
        try:
            role, name = source.getRoleName(), clean(source.name)
        except (GLib.Error, NotImplementedError, AttributeError):
            # The node went before a reader could ask what it is.
            role, name = "gone", ""
        # What it lies in, as a reader says it on entering (a menu's name).
        try:
            parent = source.parent
            within = [parent.getRoleName(), clean(parent.name)] if parent is not None else ["", ""]
        except (GLib.Error, NotImplementedError, AttributeError):
            within = ["", ""]
        print("\t".join([event.type, str(event.detail1), role, name] + within), flush=True)

    pyatspi.Registry.registerEventListener(on_event, *events)
    print("listening", flush=True)
    end = time.monotonic() + timeout
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_for_tray_icon(pid, tray_class, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        at = tray_icon(pid, tray_class)
        if at is not None:
            return at
        time.sleep(0.2)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--tray-menu", default="")
    parser.add_argument("--tray-icon", default="")
    parser.add_argument("--menu-at", default="")
    parser.add_argument("--choose", default="")
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--states", action="store_true")
    parser.add_argument("--details", action="store_true")
    parser.add_argument("--press", default="")
    parser.add_argument("--listen-names", type=float, default=0)
    parser.add_argument("--value", default="")
    parser.add_argument("--do", default="")
    parser.add_argument("--set", type=float, default=None)
    parser.add_argument("--listen", default="")
    args = parser.parse_args()
    global WITH_STATES, WITH_DETAILS
    WITH_STATES = args.states
    WITH_DETAILS = args.states and args.details
    if args.tray_icon:
        at = wait_for_tray_icon(args.pid, args.tray_icon, args.timeout)
        if at is None:
            print("read-screen: the application has no icon in the tray", file=sys.stderr)
            return 2
        print("%d %d" % at, flush=True)
        return 0
    app = find_app(args.pid, args.timeout)
    if app is None:
        print("read-screen: the application is not in the accessibility tree", file=sys.stderr)
        return 2
    if args.listen_names:
        listen_names(args.pid, args.listen_names)
        return 0
    if args.listen:
        listen(args.pid, args.listen.split(","), args.timeout)
        return 0
    if args.press:
        if not press(app, args.press):
            print("read-screen: nothing named %s can be pressed" % args.press, file=sys.stderr)
            return 2
        return 0
    if args.value:
        node = find_valued(app, args.value)
        if node is None or not change_value(node, args.do, args.set):
            print("read-screen: no one node with a value is named %r, or it has no such action" % args.value,
                  file=sys.stderr)
            return 2
        write_value(node)
        return 0
    if args.tray_menu or args.menu_at:
        if args.tray_menu:
            at = wait_for_tray_icon(args.pid, args.tray_menu, args.timeout)
            button = 3
        else:
            x, y, button = (int(value) for value in args.menu_at.split(","))
            at = (x, y)
        if at is None or not read_menu(args.pid, at, button, args.choose, args.timeout):
            print("read-screen: no menu came", file=sys.stderr)
            return 2
        return 0
    read_windows(app)
    return 0


if __name__ == "__main__":
    sys.exit(main())
