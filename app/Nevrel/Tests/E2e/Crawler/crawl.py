#!/usr/bin/python3
# Presses every control of the running application that a person can reach,
# once each, in an order drawn from a seed: it finds the windows and their
# controls through the desktop's accessibility interface (AT-SPI, as a
# screen reader does), clicks them with the real pointer, types edge values
# into text fields, sets sliders to their ends, and answers every question
# and file dialog it meets. It stops with a finding when the application
# ends (a crash or a sanitizer report), or when it does not answer for the
# hang limit (its event loop has not turned). Each step is printed as it is
# taken, so a finding comes with the path of controls that led to it.
#
#   crawl.py --seed N --seconds S --pid PID [--reopen PROGRAM] [--file PATH]...
#            [--text VALUE]... [--exclude FILE] [--hang-ms MS]
#
# Runs in the application's environment (its DISPLAY and session bus).
# Exit status: 0 budget used up, 1 a finding, 2 the crawler could not start.
# Controls without an accessible name (text fields: nor a placeholder) and
# windows without a name or with the role of a mere filler are listed at the
# end ("crawl: unnamed ..."); a screen reader could not tell them apart.

import argparse
import os
import random
import subprocess
import sys
import time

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
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                try:
                    app = desktop.getChildAtIndex(index)
                    if app is not None and app.get_process_id() == self.args.pid:
                        return app
                except GLib.Error:
                    continue
            time.sleep(0.2)
        return None

    def ping(self, what):
        # One call that the application answers on its main thread: it
        # comes back only once its event loop turns.
        start = time.monotonic()
        try:
            self.app.clear_cache()
            self.app.get_child_count()
        except GLib.Error as error:
            if not self.alive():
                raise Finding("the application ended (%s)" % what)
            raise Finding(
                "the application did not answer for %d ms (%s): %s" % (self.args.hang_ms, what, error.message)
            )
        elapsed = (time.monotonic() - start) * 1000
        if elapsed > self.args.hang_ms:
            raise Finding("the application answered only after %d ms (%s)" % (elapsed, what))
        if not self.alive():
            raise Finding("the application ended (%s)" % what)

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
            return None
        try:
            states = self.menu.getState()
            if states.contains(pyatspi.STATE_DEFUNCT) or not states.contains(pyatspi.STATE_SHOWING):
                self.menu = None
                return None
            extents = self.menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if extents.width <= 0 or extents.height <= 0 or self.menu.childCount == 0:
                self.menu = None
                return None
        except (GLib.Error, NotImplementedError):
            self.menu = None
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

    def click(self, node, button="1"):
        at = self.centre(node)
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

    def window_key(self, window):
        extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (self.label(window), extents.width, extents.height)

    def answer_unlock_prompt(self):
        # The desktop's prompt to unlock the keyring belongs to another
        # program: it is answered as a person does, with the keyring's
        # password (the test keyring's is empty) or by cancelling it.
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
        self.xdotool("key", "--clearmodifiers", answer)
        self.steps += 1
        say(
            "step %d: the keyring's unlock prompt: %s"
            % (self.steps, "unlocked with its password" if answer == "Return" else "cancelled with Escape")
        )
        time.sleep(0.5)
        self.ping("the keyring's unlock prompt")
        return True

    def step(self):
        if self.answer_unlock_prompt():
            return
        windows = self.windows()
        if not windows:
            if self.args.reopen:
                say("step %d: no window is open; starting the program again (its status panel)" % self.steps)
                subprocess.Popen([self.args.reopen], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(1.0)
            else:
                time.sleep(0.3)
            return
        window = self.pick_window(windows)
        controls = self.controls(window)
        controls = [c for c in controls if not any(c[2] == n or c[2].startswith(n + " ") for n in NEVER)]
        controls = [c for c in controls if not any(e in " > ".join(c[3]) for e in self.excluded)]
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
        pool = fresh if fresh else controls
        pool.sort(key=lambda c: " > ".join(c[3]))
        if not fresh and self.rng.random() < 0.3 and len(windows) > 1:
            # Every control here was pressed once: leave the window.
            self.xdotool("key", "Escape")
            say("step %d: %s done; Escape" % (self.steps, self.label(window)))
            return
        preferred = [c for c in pool if self.args.prefer and any(p in " > ".join(c[3]) for p in self.args.prefer)]
        kind, node, name, path = self.rng.choice(preferred or pool)
        key = " > ".join(path)
        self.done.add(key)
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
                except GLib.Error as error:
                    # A window or control went while it was read (a popup
                    # closed): read again, after the application answers.
                    say("step %d: the tree changed while read (%s)" % (self.steps, error.message))
                    self.ping("after a changed tree")
        except Finding as finding:
            say("FINDING after step %d: %s" % (self.steps, finding))
            self.report()
            return 1
        say("budget used up after %d steps, %d controls pressed" % (self.steps, len(self.done)))
        self.report()
        return 0

    def report(self):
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
    args = parser.parse_args()
    try:
        return Crawler(args).run()
    except Finding as finding:
        say("FINDING before the first step: %s" % finding)
        return 1


if __name__ == "__main__":
    sys.exit(main())
