#!/usr/bin/python3
# Presses every control of the running application that a person can reach,
# once each, in an order drawn from a seed: it finds the windows and their
# controls through the desktop's accessibility interface (AT-SPI, as a
# screen reader does), clicks them with the real pointer, types edge values
# into text fields, sets sliders to their ends, and answers every question
# and file dialog it meets. It stops with a finding when the application
# ends (a crash or a sanitizer report), or when it does not answer for the
# hang limit (its event loop has not turned). Each step is printed as it is
# taken, so a finding comes with the path of controls that led to it; a wait
# past the hang limit also comes with where the application's main thread
# was then (a backtrace by gdb, when it is there).
#
#   crawl.py --seed N --seconds S --pid PID [--reopen PROGRAM] [--file PATH]...
#            [--text VALUE]... [--exclude FILE] [--hang-ms MS] [--tray CLASS]
#
# With --tray, the desktop has a system tray whose window has that X class;
# the application's tray icon is its window inside the tray's (XEmbed), and
# the crawler presses it as a person does: the left button, the right button
# and the left button with Ctrl, and then crawls the status panel and the
# menu that come up like any other window.
# Runs in the application's environment (its DISPLAY and session bus).
# Exit status: 0 budget used up, 1 a finding, 2 the crawler could not start
# or failed itself (its traceback is printed).
# Controls without an accessible name (text fields: nor a placeholder) and
# windows without a name or with the role of a mere filler are listed at the
# end ("crawl: unnamed ..."); a screen reader could not tell them apart.

import argparse
import os
import random
import subprocess
import sys
import threading
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import pyatspi  # noqa: E402

PRESS_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_CHECK_MENU_ITEM,
    pyatspi.ROLE_RADIO_MENU_ITEM,
    pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_LINK,
    pyatspi.ROLE_PUSH_BUTTON_MENU,
    pyatspi.ROLE_LIST_ITEM,
}
TEXT_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT}
VALUE_ROLES = {pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON}
MENU_ROLES = {pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU}

# Values a person may well type: empty, blanks, very long, umlauts, numbers
# at and beyond their ends, addresses that are almost right.
EDGE_TEXTS = [
    "",
    "   ",
    "ÄÖÜäöüß €",
    "x" * 300,
    "-1",
    "0",
    "99999999999",
    "1:00:00",
    "%s %n {0}",
    "https://[::1]:0/",
    "https://127.0.0.1:1/haus?tür=1",
    "192.168.1.",
]

# The tray icon's own "controls": the ways a person presses it. The icon
# itself is no window of the accessibility tree (Qt does not list the
# window it hands to an XEmbed tray), so it is found on the X server.
TRAY = "tray icon"
TRAY_PRESSES = [
    ("left button", ["click", "1"]),
    ("right button", ["click", "3"]),
    ("left button with Ctrl", ["keydown", "ctrl", "click", "1", "keyup", "ctrl"]),
]

# Names of controls the crawler never presses: they end the application.
NEVER = {"Beenden", "Nevrel beenden"}


class Finding(Exception):
    pass


def say(text):
    print("crawl: " + text, flush=True)


class Crawler:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.done = set()
        self.unnamed = {}
        self.steps = 0
        self.excluded = set()
        if args.exclude:
            with open(args.exclude, encoding="utf-8") as listing:
                for line in listing:
                    line = line.split("#", 1)[0].strip()
                    if line:
                        self.excluded.add(line)
        self.app = None
        self.menu = None
        self.bare = {}
        self.fresh = {}
        self.seen = set()
        # Whether the open menu came from the tray icon: what is left of it
        # to press counts for the icon, which brings it back.
        self.menu_from_tray = False
        # The tray icon's X window, once found, and when it was looked for.
        self.tray_window = None
        self.tray_looked = -10.0
        # How often each control on the way to --prefer's window was pressed.
        self.preferred_presses = {}
        self.prefer_reached = 0
        # How often the crawler left each window whose controls were all
        # pressed.
        self.left = {}
        # The longest the application took to answer, and after what.
        self.slowest = (0.0, "")
        # The main thread's stack, taken while an answer was late.
        self.stuck = None

    # --- the application ---------------------------------------------

    def alive(self):
        try:
            with open("/proc/%d/stat" % self.args.pid, encoding="ascii") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
        except OSError:
            return False

    def find_app(self, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if not self.alive():
                raise Finding("the application ended before it showed a window")
            # The accessibility registry may itself be starting still.
            try:
                desktop = pyatspi.Registry.getDesktop(0)
                count = desktop.childCount
            except GLib.Error:
                count = 0
            for index in range(count):
                try:
                    app = desktop.getChildAtIndex(index)
                    if app is not None and app.get_process_id() == self.args.pid:
                        return app
                except GLib.Error:
                    continue
            time.sleep(0.2)
        return None

    def main_thread_backtrace(self):
        # Where the application's main thread is while it keeps the crawler
        # waiting: gdb stops it for a moment and reads its stack.
        try:
            found = subprocess.run(
                ["gdb", "-p", str(self.args.pid), "-batch", "-nx", "-ex", "bt 40"],
                check=False,
                capture_output=True,
                text=True,
                timeout=120,
            )
        except (OSError, subprocess.TimeoutExpired) as error:
            self.stuck = ["no backtrace: %s" % error]
            return
        frames = [line for line in found.stdout.splitlines() if line.startswith("#")]
        self.stuck = frames or ["no backtrace: " + found.stderr.strip()[-300:]]

    def ping(self, what):
        # One call that the application answers on its main thread: it
        # comes back only once its event loop turns.
        start = time.monotonic()
        self.stuck = None
        watch = threading.Timer(self.args.hang_ms / 1000, self.main_thread_backtrace)
        watch.start()
        failure = None
        try:
            self.app.clear_cache()
            self.app.get_child_count()
        except GLib.Error as error:
            failure = error.message
        # A backtrace under way is finished before it is read.
        watch.cancel()
        watch.join()
        if failure is not None:
            if not self.alive():
                raise Finding("the application ended (%s)" % what)
            raise Finding(
                "the application did not answer for %d ms (%s): %s%s"
                % (self.args.hang_ms, what, failure, self.stuck_text())
            )
        elapsed = (time.monotonic() - start) * 1000
        if elapsed > self.slowest[0]:
            self.slowest = (elapsed, what)
        if elapsed > self.args.hang_ms:
            raise Finding("the application answered only after %d ms (%s)%s" % (elapsed, what, self.stuck_text()))
        if not self.alive():
            raise Finding("the application ended (%s)" % what)

    def stuck_text(self):
        if not self.stuck:
            return ""
        return "; its main thread then:\n  " + "\n  ".join(self.stuck)

    # --- reading the tree --------------------------------------------

    @staticmethod
    def label(node):
        name = node.name or ""
        if not name:
            name = node.description or ""
        return name

    def inner_text(self, node):
        texts = []
        try:
            for index in range(min(node.childCount, 8)):
                child = node.getChildAtIndex(index)
                if child is not None and child.getRole() == pyatspi.ROLE_LABEL and child.name:
                    texts.append(child.name)
        except GLib.Error:
            pass
        return " ".join(texts)

    # Qt does not list its pop-up menus among the application's windows;
    # a screen reader learns of them from the focus moving onto an item.
    # So does the crawler: the menu of the last item that took the focus.
    def on_event(self, event):
        try:
            source = event.source
            role = source.getRole()
            if source.get_process_id() != self.args.pid:
                return
            if self.args.trees:
                say("event %s from %s %r" % (event.type, source.getRoleName(), source.name))
            if role in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM):
                self.menu = source.parent
            elif role in MENU_ROLES:
                self.menu = source
        except (GLib.Error, NotImplementedError, AttributeError):
            pass

    def pump(self):
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def open_menu(self):
        self.pump()
        if self.menu is None:
            self.menu_from_tray = False
            return None
        try:
            states = self.menu.getState()
            if states.contains(pyatspi.STATE_DEFUNCT) or not states.contains(pyatspi.STATE_SHOWING):
                self.menu = None
                self.menu_from_tray = False
                return None
            extents = self.menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if extents.width <= 0 or extents.height <= 0 or self.menu.childCount == 0:
                self.menu = None
                self.menu_from_tray = False
                return None
        except (GLib.Error, NotImplementedError):
            self.menu = None
            self.menu_from_tray = False
            return None
        return self.menu

    def windows(self):
        found = []
        self.app.clear_cache()
        for index in range(self.app.childCount):
            window = self.app.getChildAtIndex(index)
            if window is None:
                continue
            states = window.getState()
            if not states.contains(pyatspi.STATE_SHOWING):
                continue
            try:
                extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            except NotImplementedError:
                continue
            if extents.width <= 0 or extents.height <= 0:
                continue
            found.append(window)
        menu = self.open_menu()
        if menu is not None:
            found.append(menu)
        return found

    def dump(self, window):
        def walk(node, depth):
            try:
                extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                where = "%d,%d %dx%d" % (extents.x, extents.y, extents.width, extents.height)
            except (NotImplementedError, GLib.Error):
                where = "-"
            say("tree %s%s %r %r %s" % ("  " * depth, node.getRoleName(), node.name, node.description, where))
            for index in range(node.childCount):
                child = node.getChildAtIndex(index)
                if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
                    walk(child, depth + 1)

        walk(window, 0)

    def controls(self, window):
        result = []
        if self.args.trees:
            extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            key = (self.label(window), extents.width, extents.height, window.childCount)
            if key not in self.seen:
                self.seen.add(key)
                self.dump(window)

        def walk(node, trail, depth):
            if depth > 40:
                return
            try:
                count = node.childCount
            except GLib.Error:
                return
            for index in range(count):
                try:
                    child = node.getChildAtIndex(index)
                    if child is None:
                        continue
                    role = child.getRole()
                    states = child.getState()
                except GLib.Error:
                    continue
                if not states.contains(pyatspi.STATE_SHOWING):
                    continue
                name = self.label(child)
                kind = None
                if role in PRESS_ROLES:
                    kind = "press"
                elif role in TEXT_ROLES and states.contains(pyatspi.STATE_EDITABLE):
                    kind = "text"
                elif role in VALUE_ROLES:
                    kind = "value"
                # A nameless control is shown by the texts inside it ("~"),
                # so the path can be followed; it still counts as nameless.
                shown = name or (self.inner_text(child) if kind else "")
                step = "%s[%d]%s" % (child.getRoleName(), index, (":" if name else "~") + shown if shown else "")
                path = trail + [step]
                if kind is not None:
                    # A screen reader says a control's name, then what it
                    # holds (the description: a picker's choice, a switch's
                    # state); only a text field is also named by its
                    # placeholder, which comes as its description.
                    if not (child.name or (kind == "text" and name)):
                        self.unnamed.setdefault(" > ".join(path), True)
                    if states.contains(pyatspi.STATE_ENABLED) and states.contains(pyatspi.STATE_SENSITIVE):
                        result.append((kind, child, shown, path))
                walk(child, path, depth + 1)

        # A window is announced by its role and name: a filler is read as a
        # piece of something else, a window without a name as nothing.
        if window.getRole() not in MENU_ROLES and (not window.name or window.getRole() == pyatspi.ROLE_FILLER):
            extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.unnamed.setdefault(
                "window %s %r %dx%d" % (window.getRoleName(), window.name or "", extents.width, extents.height), True
            )
        walk(window, [self.label(window) or window.getRoleName()], 0)
        return result

    # --- the tray ------------------------------------------------------

    def xdotool_windows(self, *arguments):
        found = subprocess.run(["xdotool", "search", *arguments], check=False, capture_output=True, text=True)
        return found.stdout.split()

    def geometry(self, window):
        found = subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", window], check=False, capture_output=True, text=True
        )
        values = dict(line.split("=", 1) for line in found.stdout.split() if "=" in line)
        try:
            return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except (KeyError, ValueError):
            return None

    def tray_icon(self):
        # The application's window that lies inside the tray's window: the
        # icon the tray embedded. Its centre, or None while there is none.
        # Once found, only its place is asked again (a look through all the
        # application's windows takes long); while there is none, a look
        # every few seconds.
        if not self.args.tray:
            return None
        if self.tray_window is not None:
            icon = self.geometry(self.tray_window)
            if icon is not None and icon[2] > 0 and icon[3] > 0:
                return (icon[0] + icon[2] // 2, icon[1] + icon[3] // 2)
            self.tray_window = None
        if time.monotonic() < self.tray_looked + 3:
            return None
        self.tray_looked = time.monotonic()
        trays = [self.geometry(w) for w in self.xdotool_windows("--onlyvisible", "--class", self.args.tray)]
        trays = [t for t in trays if t is not None and t[2] > 0 and t[3] > 0]
        for window in self.xdotool_windows("--onlyvisible", "--pid", str(self.args.pid)):
            icon = self.geometry(window)
            if icon is None or icon[2] <= 0 or icon[3] <= 0:
                continue
            for tray in trays:
                if (
                    tray[0] <= icon[0]
                    and tray[1] <= icon[1]
                    and icon[0] + icon[2] <= tray[0] + tray[2]
                    and icon[1] + icon[3] <= tray[1] + tray[3]
                ):
                    self.tray_window = window
                    return (icon[0] + icon[2] // 2, icon[1] + icon[3] // 2)
        return None

    def tray_key(self, press):
        return "%s > %s" % (TRAY, press)

    def press_tray(self, at):
        # A press not made yet goes first; when all were made, any of them
        # (the menu it brings may hold items not pressed yet).
        fresh = [p for p in TRAY_PRESSES if self.tray_key(p[0]) not in self.done]
        name, how = self.rng.choice(fresh or TRAY_PRESSES)
        key = self.tray_key(name)
        self.done.add(key)
        self.steps += 1
        say("step %d: %s" % (self.steps, key))
        self.xdotool("mousemove", str(at[0]), str(at[1]), *how)
        self.menu_from_tray = name != "left button"
        say("step %d: clicked at %d,%d" % ((self.steps,) + at))
        self.ping(key)

    def tray_fresh(self):
        presses = sum(1 for p in TRAY_PRESSES if self.tray_key(p[0]) not in self.done)
        return max(presses, self.fresh.get(TRAY, 50 if presses else 0))

    # --- acting --------------------------------------------------------

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def centre(self, node):
        try:
            extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except NotImplementedError:
            return None
        if extents.width <= 0 or extents.height <= 0 or extents.x < 0 or extents.y < 0:
            return None
        if extents.x + extents.width / 2 > 1920 or extents.y + extents.height / 2 > 1080:
            return None
        return (extents.x + extents.width // 2, extents.y + extents.height // 2)

    def cut_off_by(self, node, at):
        # The ancestor that does not show the point (a scroll area's
        # viewport, when the control lies in the scrolled-away part), if any.
        parent = node.parent
        for _ in range(40):
            if parent is None:
                return None
            try:
                if parent.getRole() == pyatspi.ROLE_APPLICATION:
                    return None
                extents = parent.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            except (GLib.Error, NotImplementedError):
                return None
            if extents.width > 0 and extents.height > 0:
                inside = (
                    extents.x <= at[0] < extents.x + extents.width and extents.y <= at[1] < extents.y + extents.height
                )
                if not inside:
                    return extents
            parent = parent.parent
        return None

    def scroll_into_sight(self, node, at):
        # As a person does: the wheel over the part that shows it, until the
        # control comes into sight. None when it does not.
        for _ in range(30):
            viewport = self.cut_off_by(node, at)
            if viewport is None:
                return at
            if viewport.y <= at[1] < viewport.y + viewport.height:
                wheel = "7" if at[0] >= viewport.x + viewport.width else "6"
            else:
                wheel = "5" if at[1] >= viewport.y + viewport.height else "4"
            middle = (viewport.x + viewport.width // 2, viewport.y + viewport.height // 2)
            self.xdotool("mousemove", str(middle[0]), str(middle[1]), "click", wheel)
            self.ping("the wheel")
            moved = self.centre(node)
            if moved is None or moved == at:
                return None
            at = moved
        return None

    def click(self, node, button="1"):
        at = self.centre(node)
        if at is not None:
            at = self.scroll_into_sight(node, at)
        if at is None:
            # Out of sight (a scrolled-away row): as a screen reader does.
            try:
                action = node.queryAction()
            except NotImplementedError:
                return "not reachable"
            for index in range(action.nActions):
                if action.getName(index) in ("Press", "Toggle", "press", "toggle"):
                    action.doAction(index)
                    return "pressed through its action"
            if action.nActions > 0:
                action.doAction(0)
                return "pressed through its action"
            return "not reachable"
        self.xdotool("mousemove", str(at[0]), str(at[1]), "click", button)
        return "clicked at %d,%d" % at

    def type_into(self, node):
        # Half the time a value that leads on (the console's address, its
        # key), else an edge value.
        if self.args.text and self.rng.random() < 0.5:
            value = self.rng.choice(self.args.text)
        else:
            value = self.rng.choice(EDGE_TEXTS)
        self.click(node)
        self.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        if value:
            self.xdotool("type", "--delay", "2", "--", value)
        finish = self.rng.choice(["Tab", "Return"])
        self.xdotool("key", finish)
        return "typed %r, then %s" % (value[:40], finish)

    def set_value(self, node):
        try:
            value = node.queryValue()
            choice = self.rng.choice(["min", "max", "middle"])
            target = {
                "min": value.minimumValue,
                "max": value.maximumValue,
                "middle": (value.minimumValue + value.maximumValue) / 2,
            }[choice]
            value.currentValue = target
            return "set to its %s (%g)" % (choice, target)
        except (NotImplementedError, GLib.Error):
            return self.click(node)

    def file_dialog(self, window, controls):
        # Qt's own file dialog: a file-name field and its buttons. Half the
        # time it is cancelled, half the time a prepared file is chosen.
        names = {name for _, _, name, _ in controls}
        fields = [c for c in controls if c[0] == "text"]
        if not fields or "Abbrechen" not in names or not names & {"Öffnen", "Speichern", "Wählen", "Auswählen"}:
            return None
        if not self.args.file or self.rng.random() < 0.5:
            self.xdotool("key", "Escape")
            return ("file dialog", "cancelled with Escape")
        path = self.rng.choice(self.args.file)
        field = fields[-1][1]
        self.click(field)
        self.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        self.xdotool("type", "--delay", "2", "--", path)
        self.xdotool("key", "Return")
        return ("file dialog", "chose %s" % path)

    def pick_window(self, windows):
        def role(window):
            try:
                return window.getRole()
            except GLib.Error:
                return None

        if self.menu is not None and self.menu in windows:
            return self.menu
        menus = [w for w in windows if role(w) in MENU_ROLES]
        if menus:
            return menus[-1]
        modal = [
            w
            for w in windows
            if w.getState().contains(pyatspi.STATE_MODAL) or role(w) in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)
        ]
        if modal:
            return modal[-1]
        # Windows with more controls not yet pressed (as last seen; a new
        # window counts as many) are chosen more often.
        weights = [1 + self.fresh.get(self.window_key(w), 50) for w in windows]
        return self.rng.choices(windows, weights=weights)[0]

    def leave(self, window):
        # First Escape (a dialog, a menu, a popup or the status panel goes),
        # the next time the window manager's Alt+F4 on the window itself.
        key = self.window_key(window)
        tries = self.left.get(key, 0)
        self.left[key] = tries + 1
        if tries % 2 == 0:
            self.xdotool("key", "Escape")
            return "Escape"
        # Its X window: the application's window of its size nearest to
        # where the accessibility tree puts it (which may tell the window
        # manager's frame's corner instead of the window's).
        extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        candidates = []
        for candidate in self.xdotool_windows("--onlyvisible", "--pid", str(self.args.pid)):
            found = self.geometry(candidate)
            if found is not None and abs(found[2] - extents.width) <= 2 and abs(found[3] - extents.height) <= 2:
                candidates.append((abs(found[0] - extents.x) + abs(found[1] - extents.y), candidate))
        if not candidates:
            self.xdotool("key", "Escape")
            return "Escape (no window of its size on the screen)"
        try:
            subprocess.run(
                ["xdotool", "windowactivate", "--sync", min(candidates)[1], "key", "--clearmodifiers", "alt+F4"],
                check=False,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                timeout=5,
            )
        except subprocess.TimeoutExpired:
            return "not closed: the window manager did not activate it"
        return "closed with Alt+F4"

    def tray_first(self, windows):
        # The tray icon is one more place to go, chosen like a window by
        # what is left to press there; never while a menu or a question is
        # open (a person answers it first).
        if self.menu is not None and self.menu in windows:
            return False
        for window in windows:
            try:
                if window.getState().contains(pyatspi.STATE_MODAL) or window.getRole() in (
                    pyatspi.ROLE_ALERT,
                    pyatspi.ROLE_DIALOG,
                ):
                    return False
            except GLib.Error:
                continue
        weights = [1 + self.fresh.get(self.window_key(w), 50) for w in windows]
        tray = 1 + self.tray_fresh()
        return self.rng.random() * (sum(weights) + tray) < tray

    def window_key(self, window):
        extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (self.label(window), extents.width, extents.height)

    def answer_unlock_prompt(self):
        # The desktop's prompt to unlock the keyring belongs to another
        # program: it is answered as a person does, with the keyring's
        # password typed and Return, or by cancelling it.
        found = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--classname", "gcr-prompter"],
            check=False,
            capture_output=True,
            text=True,
        )
        prompts = found.stdout.split()
        if not prompts:
            return False
        answer = self.rng.choice(["Return", "Escape"])
        self.xdotool("windowactivate", "--sync", prompts[-1])
        if answer == "Return" and self.args.keyring_password:
            self.xdotool("type", "--clearmodifiers", self.args.keyring_password)
        self.xdotool("key", "--clearmodifiers", answer)
        self.steps += 1
        say(
            "step %d: the keyring's unlock prompt: %s"
            % (self.steps, "unlocked with its password" if answer == "Return" else "cancelled with Escape")
        )
        time.sleep(0.5)
        self.ping("the keyring's unlock prompt")
        return True

    def pressable(self, window):
        controls = self.controls(window)
        controls = [c for c in controls if not any(c[2] == n or c[2].startswith(n + " ") for n in NEVER)]
        return [c for c in controls if not any(e in " > ".join(c[3]) for e in self.excluded)]

    # The way to a window that lies deep (--prefer, in order: the first
    # control, the next, ... the last): the control furthest along the way
    # that is in sight goes first, a step further than the last one pressed
    # at most (a control of the same name elsewhere is no step on the way
    # before its step is due), pressed again when needed (the way back there
    # may have closed behind), but each at most three times, so that a way
    # that does not lead on ends.
    def preferred(self, controls):
        for stage in range(min(self.prefer_reached, len(self.args.prefer) - 1), -1, -1):
            found = [
                c
                for c in controls
                if self.args.prefer[stage] in " > ".join(c[3])
                and self.preferred_presses.get(" > ".join(c[3]), 0) < 3
            ]
            if found:
                return stage, found
        return -1, []

    def preferred_window(self, windows):
        # The window that holds the control furthest along the way; none
        # while a menu or a question is open, or when the way is done.
        if not self.args.prefer or (self.menu is not None and self.menu in windows):
            return None, None
        best = (-1, None, None)
        for window in windows:
            try:
                if window.getState().contains(pyatspi.STATE_MODAL) or window.getRole() in (
                    pyatspi.ROLE_ALERT,
                    pyatspi.ROLE_DIALOG,
                ):
                    return None, None
            except GLib.Error:
                continue
        for window in windows:
            controls = self.pressable(window)
            stage, found = self.preferred(controls)
            if found and stage > best[0]:
                best = (stage, window, controls)
        return best[1], best[2]

    def step(self):
        if self.answer_unlock_prompt():
            return
        windows = self.windows()
        window, controls = self.preferred_window(windows)
        tray = self.tray_icon() if window is None else None
        # With no window open, a person mostly clicks the tray icon, now and
        # then starts the program again.
        if tray is not None and (self.tray_first(windows) if windows else self.rng.random() < 0.75):
            self.press_tray(tray)
            return
        if not windows:
            if self.args.reopen:
                say("step %d: no window is open; starting the program again (its status panel)" % self.steps)
                subprocess.Popen([self.args.reopen], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(1.0)
            else:
                time.sleep(0.3)
            return
        if window is None:
            window = self.pick_window(windows)
            controls = self.pressable(window)
        if not controls:
            # Nothing to press yet: a popup shows its controls while the
            # pointer rests on it, a miniature grows. First the pointer goes
            # there, then a click, then Escape.
            extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            place = (window.getRoleName(), self.label(window), extents.x, extents.y, extents.width, extents.height)
            tries = self.bare.get(place, 0)
            self.bare[place] = tries + 1
            centre = (extents.x + extents.width // 2, extents.y + extents.height // 2)
            if tries % 3 == 0:
                self.xdotool("mousemove", str(centre[0]), str(centre[1]))
                how = "pointer rests on it"
            elif tries % 3 == 1:
                self.xdotool("mousemove", str(centre[0]), str(centre[1]), "click", "1")
                how = "clicked in its middle"
            else:
                self.xdotool("key", "Escape")
                how = "Escape"
            say("step %d: %s %r at %d,%d %dx%d has nothing to press: %s" % ((self.steps,) + place + (how,)))
            time.sleep(0.3)
            self.ping("a window without controls")
            return
        handled = self.file_dialog(window, controls)
        if handled is not None:
            self.steps += 1
            say("step %d: %s: %s" % (self.steps, self.label(window), handled[1]))
            self.ping(handled[0])
            return
        fresh = [c for c in controls if " > ".join(c[3]) not in self.done]
        self.fresh[self.window_key(window)] = len(fresh)
        if self.menu_from_tray and window is self.menu:
            self.fresh[TRAY] = len(fresh)
        fresh.sort(key=lambda c: " > ".join(c[3]))
        stage, preferred = self.preferred(controls)
        if not fresh and not preferred:
            # Every control here was pressed once (a list's items and other
            # things to select too): none is pressed again, the window is
            # left as a person leaves it.
            how = self.leave(window)
            say("step %d: %s done; %s" % (self.steps, self.label(window), how))
            self.ping("leaving a window")
            return
        kind, node, name, path = self.rng.choice(preferred or fresh)
        key = " > ".join(path)
        self.done.add(key)
        if preferred:
            self.preferred_presses[key] = self.preferred_presses.get(key, 0) + 1
            self.prefer_reached = max(self.prefer_reached, stage + 1)
            if stage == len(self.args.prefer) - 1:
                # The way's end is reached: from here on every control as
                # it comes.
                self.args.prefer = []
        self.steps += 1
        say("step %d: %s" % (self.steps, key))
        if kind == "press":
            how = self.click(node)
        elif kind == "text":
            how = self.type_into(node)
        else:
            how = self.set_value(node)
        say("step %d: %s" % (self.steps, how))
        self.ping(key)

    def run(self):
        Atspi.set_timeout(self.args.hang_ms, 30000)
        pyatspi.Registry.registerEventListener(
            self.on_event, "object:state-changed", "object:selection-changed", "window:", "object:children-changed"
        )
        self.app = self.find_app(60)
        if self.app is None:
            say("the application did not appear in the accessibility tree")
            return 2
        say("seed %d, %d s, application %s (pid %d)" % (self.args.seed, self.args.seconds, self.app.name, self.args.pid))
        end = time.monotonic() + self.args.seconds
        try:
            while time.monotonic() < end:
                try:
                    self.step()
                except (GLib.Error, NotImplementedError) as error:
                    # A window or control went while it was read (a popup
                    # closed; a node that is gone no longer tells its
                    # interfaces): read again, after the application answers.
                    say(
                        "step %d: the tree changed while read (%s)"
                        % (self.steps, getattr(error, "message", "") or "an interface is gone")
                    )
                    self.ping("after a changed tree")
        except Finding as finding:
            say("FINDING after step %d: %s" % (self.steps, finding))
            self.report()
            return 1
        say("budget used up after %d steps, %d controls pressed" % (self.steps, len(self.done)))
        # Qt's accessibility bridge holds each key press back until the
        # registry has seen it, and loses those still held when the
        # application ends: the last keys are let through before the test
        # ends it.
        time.sleep(1.0)
        self.ping("the end of the crawl")
        self.report()
        return 0

    def report(self):
        say("slowest answer: %d ms (%s)" % self.slowest)
        for path in sorted(self.unnamed):
            say("unnamed " + path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--reopen", default="")
    parser.add_argument("--file", action="append", default=[])
    parser.add_argument("--text", action="append", default=[])
    parser.add_argument("--exclude", default="")
    parser.add_argument("--hang-ms", type=int, default=2000)
    # Prints each new window's accessibility tree (for a look at what a
    # screen reader is given).
    parser.add_argument("--trees", action="store_true")
    # Controls whose path holds this text go first (to head for a window).
    parser.add_argument("--prefer", action="append", default=[])
    # The system tray's X window class: the application's icon in it is
    # pressed too.
    parser.add_argument("--tray", default="")
    # The password the keyring's unlock prompt is answered with.
    parser.add_argument("--keyring-password", default="")
    args = parser.parse_args()
    try:
        return Crawler(args).run()
    except Finding as finding:
        say("FINDING before the first step: %s" % finding)
        return 1
    except Exception:
        # The crawler's own fault, told apart from a finding.
        for line in traceback.format_exc().splitlines():
            say("crawler error: " + line)
        return 2


if __name__ == "__main__":
    sys.exit(main())
