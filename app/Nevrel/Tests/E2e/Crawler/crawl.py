#!/usr/bin/python3
# Presses every control of the running application that a person can reach,
# in an order drawn from a seed: it finds the windows and their controls
# through the desktop's accessibility interface (AT-SPI, as a screen reader
# does), presses them with the real pointer (XTest) where a person's mouse
# reaches them (now and then through their accessible action, as a screen
# reader user does), types edge values into text fields, sets sliders to
# their ends, and answers every question and file dialog it meets.
#
# It stops with a finding when the application ends (a crash or a sanitizer
# report), when a call into it (a ping, a press through a control's action,
# a value set) gets no answer, or when its event loop does not turn for
# longer than the hang limit at any moment of the crawl: the program itself
# writes down each stall of its loop where it happens (eventloop.py), so a
# stall that no call of the crawler's waited for is seen as well. Each step
# is printed as it is taken, so a finding comes with the controls that led
# to it; a call that gets no answer also comes with where the application's
# main thread was then (a backtrace by gdb, when it is there).
#
#   crawl.py --seed N --seconds S --pid PID [--reopen PROGRAM] [--file PATH]...
#            [--text VALUE]... [--exclude FILE] [--hang-ms MS] [--tray CLASS]
#            [--keyboard] [--road-out FILE] [--road FILE] [--turns FILE]
#            [--prefer TEXT]... [--lead TEXT]...
#
# A control is known by what it is: its window, the page the window shows
# (the chosen tab, camera or step), its role and its name
# ("Kameras ‹Garten› > push button:Erweitert"), with the times of day in
# them left out (keys.py). Each is pressed once; a
# control pressed before is pressed again (at most three times) only as
# the way back to controls it once brought into sight that were not pressed
# yet (a section a rebuild closed, a tab, the settings window itself).
#
# Findings that do not end the crawl are printed as they are met, once for
# each control ("crawl: finding: ..."): a control the pointer cannot reach
# because another layer of its window lies over it, its window lets the
# pointer through or something the tree does not tell takes its click (a
# button that never shows itself pressed while the pointer's button is held
# over it, or a control that can be chosen that a click does not choose; a
# window is pressed only once it has come to rest: settle.py),
# and (with --keyboard, which walks each window with Tab once per page) a
# control a mouse can use that Tab never reaches or one that holds the focus
# without a visible sign of it; a control or window without an accessible
# name is listed at the end ("crawl: unnamed ...").
#
# --lead takes the way to one page (controls in order; "pass FIELD" types a
# value that leads on into a field, as a person passes a wizard's step)
# before the budget begins; the crawl then begins there. On a step of a
# sequence (a wizard), the buttons that leave the step are pressed after the
# rest of it.
# --road-out records every action as it is taken; --road takes the actions
# of such a record instead of drawing them from the seed, each once it is in
# sight, to the record's end whatever the budget ("the recorded road ends
# after N actions"); a record whose next action does not come into sight is
# a finding that says where the run parted from it.
# Every run begins once the program shows itself (a window, its tray icon,
# the keyring's unlock prompt it asked for): until then its services are not
# ready, and a second start's request for the status panel goes unanswered.
# With --tray, the desktop has a system tray whose window has that X class;
# the application's tray icon is its window inside the tray's (XEmbed), and
# the crawler presses it as a person does: the left button, the right button
# and the left button with Ctrl; what a press opens is waited for before the
# next step, and the icon is pressed again only as the way back to a control
# that waits behind what it opened, or when nothing waits anywhere.
# Runs in the application's environment (its DISPLAY and session bus).
# The last line tells what the crawl reached ("reached P pages and C distinct
# controls (pages: ...)").
# Exit status: 0 budget used up (or the recorded road followed), 1 a finding that
# ended the crawl, 2 the crawler could not start or failed itself (its
# traceback is printed).

import argparse
import fnmatch
import os
import random
import re
import subprocess
import sys
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import pyatspi  # noqa: E402

from crawllog import START, say, step_at  # noqa: E402
from eventloop import TICK, EventLoop, TurnLog  # noqa: E402
from keyboard import KeyboardWalk  # noqa: E402
from keys import steady  # noqa: E402
from road import UNTAKEN, RoadReader, RoadWriter  # noqa: E402
from roles import MENU_ITEM_ROLES, MENU_ROLES, PRESS_ROLES, SURFACE_ROLES, TEXT_ROLES, VALUE_ROLES  # noqa: E402
from settle import HOLD_SECONDS, HOLD_TURNS, Settle  # noqa: E402
from xscreen import Screen  # noqa: E402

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
TRAY_PRESSES = {
    "left button": (1, False),
    "right button": (3, False),
    "left button with Ctrl": (1, True),
}

# Names of controls the crawler never presses: they end the application.
NEVER = {"Beenden", "Nevrel beenden"}

# What tells a window's pages apart: the chosen item of a tab bar or a list
# ("ausgewählt") and a step of a sequence ("Schritt 2 von 6").
SELECTED = re.compile(r"\bausgewählt\b")
STEP = re.compile(r"^Schritt \d+ von \d+$")

# What a button tells of its state; a button that tells something else (a
# picker's choice) opens a menu.
STATES = {"Ein", "Aus", "aufgeklappt", "zugeklappt", "ausgewählt"}

# What ends the page it is on (the camera it belongs to goes) is pressed
# after the rest of the page.
ENDS_PAGE = re.compile(r"(entfernen|löschen)$", re.IGNORECASE)

# A press on a way back may come at most this often for one control.
WAY_PRESSES = 3

# How long the lead (--lead) may take to reach its page, and how long a step
# of it waits for the next control to come before it is taken again.
LEAD_SECONDS = 120.0
LEAD_PATIENCE = 4.0
# How long a replay waits for a window its record only looked at (one
# without controls: a miniature's countdown, a clock): such windows come and
# go with the run's timing, and a look that finds none changes nothing.
LOOK_PATIENCE = 5.0
# The status panel's name, and how long a replay waits for it to come back
# by itself before it opens it again for a recorded press on it.
PANEL = "Nevrel"
PANEL_GONE_SECONDS = 3.0
# What a press that took nothing in a replay says when it is made again:
# nothing reached its control, or a question of the program's held it off.
RETAKEN = ("not reachable", "not pressed: a question")
# How many of the last presses a menu's name is looked up among.
RECENT_PRESSES = 8
MENU_OF = "menu of "
# A stage of the lead that passes a field with a value that leads on.
PASS = "pass "

# How long the program may take to show itself once it is in the tree (a
# window, its icon in the tray, the keyring's unlock prompt it asked for):
# until then its services are not ready, and a second start's request for
# the status panel goes unanswered.
START_SECONDS = 60.0
# How long the keyring's unlock prompt may take to go once it is answered.
PROMPT_GOES_SECONDS = 5.0
# How long what a press of the tray icon opens (the status panel, its menu)
# may take to show: a busy program takes the click from the X server late,
# after it has answered the crawler's next call.
TRAY_ANSWER_SECONDS = 3.0
# How long a window below the control's own may take the pointer at the
# control before its window is found to let the pointer through.
POINTER_SETTLE_SECONDS = 2.0


class Finding(Exception):
    pass


class Control:
    """A control as read at one moment: what kind of input it takes, its
    accessible node, and the key that names it whatever its place."""

    __slots__ = ("kind", "node", "key", "shown", "navigates", "chooser")

    def __init__(self, kind, node, key, shown, navigates, chooser=False):
        self.kind = kind
        self.node = node
        self.key = key
        self.shown = shown
        self.navigates = navigates
        # One of buttons side by side that each choose a page.
        self.chooser = chooser


class Page:
    """One reading of a window: its page key, its controls and the leaves
    that may be controls drawn without a role."""

    def __init__(self, window, key):
        self.window = window
        self.window_name = ""
        self.names = set()
        self.markers = []
        self.key = key
        self.controls = []
        self.surfaces = []

    def keys(self):
        return {c.key for c in self.controls}


class Crawler:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.screen = Screen()
        self.road = RoadWriter(args.road_out, args.text)
        self.replay = RoadReader(args.road, args.text) if args.road else None
        self.excluded = []
        if args.exclude:
            with open(args.exclude, encoding="utf-8") as listing:
                for line in listing:
                    line = line.split("#", 1)[0].strip()
                    if line:
                        self.excluded.append(line)
        self.app = None
        self.menu = None
        self.menu_from_tray = False
        self.focused = None
        self.steps = 0
        # Controls pressed (by key), and how often each was pressed again
        # as a way back.
        self.pressed = set()
        self.again = {}
        # What each press brought into sight: the keys that came up after
        # it, in its window or in a window it opened.
        self.revealed = {}
        self.last_press = None
        # What the last press said where it took nothing (else None).
        self.took_nothing = None
        # What presses brought into sight, newest last: the crawl goes deep
        # first, into what the newest press opened.
        self.frontier = []
        # Per window (its accessible): the keys of its last reading, the
        # press made in it since, the press after which it appeared, its
        # last page key.
        self.known = {}
        self.pressed_in = {}
        self.appeared_after = {}
        self.page_of = {}
        self.menu_opener = {}
        # The last presses, the latest last: what a menu named by its
        # control is found among.
        self.recent_presses = []
        # Every page read in this run, by its key.
        self.pages_read = set()
        self.markers_of = {}
        # Pages whose tree went to the log (--trees).
        self.dumped = set()
        # What each control showed when it was pressed (a picker: its choice).
        self.choice_shown = {}
        # The pages seen so far, by the name of what chose them (a tab, a
        # camera, a step).
        self.seen_pages = set()
        # Names of pages renamed, and the window and page names a text
        # field was typed into (the next reading may show it renamed).
        self.alias = {}
        self.renaming = None
        self.visible = []
        # Per page key: controls not pressed yet and ways back, as last read.
        self.fresh = {}
        self.ways = {}
        # Controls met that are never pressed (they end the application, or
        # a known fault in them is open): nothing waits behind a way to them.
        self.unpressable = set()
        self.keyboard = KeyboardWalk(self)
        self.settle = Settle(self)
        self.bare = {}
        self.left = {}
        self.unnamed = {}
        self.findings = {}
        self.tray_window = None
        self.tray_looked = -10.0
        self.x_windows = {}
        self.preferred_presses = {}
        self.prefer_reached = 0
        self.slowest = (0.0, "")
        # Values typed into a field and confirmed with Return (by field), and
        # the button that leads on from a page passed with such a value.
        self.confirmed = set()
        self.leads_on = None
        # The window the lead (--lead) ended in, and the step of a sequence
        # it showed then (a wizard's).
        self.led_window = None
        self.led_step = None
        # How many controls of that step, its buttons that leave it aside,
        # are not pressed yet.
        self.led_rest = None
        self.loop = EventLoop(args.pid)
        # The program's own record of its event loop's stalls, and when the
        # crawl began to watch it.
        self.turns = TurnLog(args.turns)
        self.watched_from = time.monotonic()
        self.trail = []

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

    def await_start(self):
        """Waits until the program shows itself: a window, its icon in the
        tray, or the keyring's unlock prompt it asked for. Until then its
        services are not ready: a second start's request for the status
        panel goes unanswered, and a press has nothing to reach. Whether it
        did within START_SECONDS."""
        until = time.monotonic() + START_SECONDS
        while time.monotonic() < until:
            # A look at the tray each time, not every few seconds.
            self.tray_looked = -10.0
            if self.windows() or self.tray_icon() is not None or self.unlock_prompt_up():
                return True
            self.ping("the program's start")
            time.sleep(0.2)
        say("the program showed no window, no tray icon and no unlock prompt within %d s" % START_SECONDS)
        return False

    def answer(self, what, call):
        """Makes one call the application answers on its main thread (a
        ping, a control's action, a value set) and returns what it gives.
        A call that gets no answer is a finding, so is the end of the
        application, and so is any stall of its event loop longer than the
        hang limit that the program wrote down meanwhile, whichever call it
        fell into (turns)."""
        self.doing(what)
        answer = self.loop.time(call)
        if not self.alive():
            raise Finding("the application ended (%s)" % what)
        self.check_turns()
        unanswered = isinstance(answer.error, GLib.Error)
        if unanswered and (call == self.loop_call or answer.wall_ms > self.args.hang_ms):
            # Given up after a minute: where the main thread is now.
            raise Finding(
                "the application's event loop did not answer within %d ms (%s): %s%s"
                % (answer.wall_ms, what, answer.failure, self.stuck_text(self.loop.stack()))
            )
        if answer.failure is not None:
            raise answer.error
        return answer.result

    def doing(self, what):
        # What the crawl did when: a stall is told with what it fell into.
        self.trail.append((time.monotonic(), what))
        if len(self.trail) > 400:
            del self.trail[:200]

    def done_before(self, moment):
        """The step under way at `moment` and the last call made before it."""
        last = None
        for at, what in self.trail:
            if at > moment:
                break
            last = what
        step = step_at(moment)
        if last is None and step is None:
            return "before the crawl's first call"
        if step is None:
            return "after %s" % last
        if last is None:
            return "in %s" % step
        return "after %s, in %s" % (last, step)

    def check_turns(self):
        """Reads the stalls the program wrote down since the last look: one
        longer than the hang limit is a finding."""
        for stall in self.turns.read():
            # What the program did before the crawl began is not the crawl's.
            if stall.ended < self.watched_from:
                continue
            # The loop was last seen turning at `began` and was due again a
            # tick later: what the crawl did up to then is what it fell into.
            what = self.done_before(stall.began + TICK)
            if stall.held_ms > self.slowest[0]:
                self.slowest = (stall.held_ms, what)
            if stall.held_ms > self.args.hang_ms:
                waited = " (it waited %d ms more for a processor)" % stall.waited_ms if stall.waited_ms >= 1 else ""
                raise Finding(
                    "the application's event loop did not turn for %d ms, from [%.1f] to [%.1f]%s, %s"
                    % (stall.held_ms, stall.began - START, stall.ended - START, waited, what)
                )

    def loop_call(self):
        # A call the program answers only once its event loop turns.
        self.app.clear_cache()
        return self.app.get_child_count()

    def ping(self, what):
        self.answer(what, self.loop_call)

    @staticmethod
    def stuck_text(frames):
        if not frames:
            return ""
        return "; its main thread then:\n  " + "\n  ".join(frames)

    # --- events --------------------------------------------------------

    # Qt does not list its pop-up menus among the application's windows;
    # a screen reader learns of them from the focus moving onto an item.
    # So does the crawler: the menu of the last item that took the focus.
    # The focus moving is also what the keyboard walk follows.
    def on_event(self, event):
        try:
            source = event.source
            if source.get_process_id() != self.args.pid:
                return
            role = source.getRole()
            if event.type.startswith("object:state-changed:focused") and event.detail1 == 1:
                self.focused = source
            if role in MENU_ITEM_ROLES:
                self.menu = source.parent
            elif role in MENU_ROLES:
                self.menu = source
        except (GLib.Error, NotImplementedError, AttributeError):
            pass

    def pump(self):
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def note_press(self, key):
        self.last_press = key
        self.recent_presses.append(key)
        del self.recent_presses[:-RECENT_PRESSES]

    def opener_named_by(self, menu):
        # The program names a menu dropped from a control after that
        # control. A menu opened through the control's action shows itself
        # to the crawler only once an item takes the focus, which may be a
        # press later: it is still the menu of the control it is named by.
        try:
            name = menu.name
        except GLib.Error:
            return None
        if not name:
            return None
        for key in reversed(self.recent_presses):
            if key.rsplit(" > ", 1)[-1].split(":", 1)[-1] == name:
                return key
        return None

    def open_menu(self):
        self.pump()
        if self.menu is None:
            self.menu_from_tray = False
            return None
        try:
            states = self.menu.getState()
            if states.contains(pyatspi.STATE_DEFUNCT) or not states.contains(pyatspi.STATE_SHOWING):
                raise LookupError
            extents = self.menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if extents.width <= 0 or extents.height <= 0 or self.menu.childCount == 0:
                raise LookupError
        except (GLib.Error, NotImplementedError, LookupError):
            self.menu = None
            self.menu_from_tray = False
            return None
        return self.menu

    # --- reading the tree --------------------------------------------

    @staticmethod
    def label(node):
        return node.name or node.description or ""

    @staticmethod
    def role(node):
        try:
            return node.getRole()
        except GLib.Error:
            return None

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

    def windows(self):
        found = []
        self.app.clear_cache()
        for index in range(self.app.childCount):
            window = self.app.getChildAtIndex(index)
            if window is None:
                continue
            if not window.getState().contains(pyatspi.STATE_SHOWING):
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
        # A window that was not there at the last look came up after the
        # last press; one that went starts afresh when it comes back.
        for window in found:
            if window not in self.visible:
                self.appeared_after[window] = self.last_press
        for window in self.visible:
            if window not in found:
                self.known.pop(window, None)
                self.pressed_in.pop(window, None)
                self.menu_opener.pop(window, None)
        self.visible = found
        return found

    def is_modal(self, window):
        try:
            return window.getState().contains(pyatspi.STATE_MODAL) or self.role(window) in (
                pyatspi.ROLE_ALERT,
                pyatspi.ROLE_DIALOG,
            )
        except GLib.Error:
            return False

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

    @staticmethod
    def is_segmented(node):
        # A control drawn in segments tells of itself as a named group
        # holding one button per segment.
        try:
            return node.getRole() == pyatspi.ROLE_PANEL and bool(node.name)
        except GLib.Error:
            return False

    def read(self, window):
        """The window's page: its controls, keyed by what they are."""
        found = []
        surfaces = []
        markers = []
        names = set()
        window_name = self.label(window) or window.getRoleName()

        def walk(node, depth, near, inside=False):
            if depth > 40:
                return
            try:
                count = node.childCount
            except GLib.Error:
                return
            # Buttons side by side of which one shows as chosen (a tab bar,
            # the list of cameras): each leads to a page of its own.
            direct = []
            chosen_here = False
            chosen_names = []
            for index in range(count):
                try:
                    child = node.getChildAtIndex(index)
                    if child is None:
                        continue
                    role = child.getRole()
                    states = child.getState()
                except GLib.Error:
                    continue
                # A control the program took away while it was read (a rebuilt
                # row, a closed menu) is no longer there: it is left out.
                try:
                    if not states.contains(pyatspi.STATE_SHOWING):
                        continue
                    name = self.label(child)
                    description = child.description or ""
                    if child.name and STEP.match(child.name):
                        markers.append(child.name)
                    kind = None
                    if role in PRESS_ROLES:
                        kind = "press"
                    elif role in TEXT_ROLES and states.contains(pyatspi.STATE_EDITABLE):
                        kind = "text"
                    elif role in VALUE_ROLES:
                        kind = "value"
                    if role == pyatspi.ROLE_LABEL and child.name:
                        near = child.name
                    if kind is not None:
                        if (SELECTED.search(description) or states.contains(pyatspi.STATE_SELECTED)) and role in (
                            pyatspi.ROLE_PUSH_BUTTON,
                            pyatspi.ROLE_PAGE_TAB,
                            pyatspi.ROLE_TOGGLE_BUTTON,
                        ):
                            chosen_here = True
                            if child.name and child.name != window_name:
                                chosen_names.append(child.name)
                        # A nameless control is shown by the texts inside it
                        # ("~"), so the key can be followed; it still counts as
                        # nameless. A screen reader says a control's name, then
                        # what it holds (the description: a picker's choice, a
                        # switch's state); only a text field is also named by
                        # its placeholder, which comes as its description.
                        shown = name or self.inner_text(child)
                        if not (child.name or (kind == "text" and name)):
                            self.unnamed.setdefault("%s > %s~%s" % (window_name, child.getRoleName(), shown), True)
                        names.add(name)
                        if states.contains(pyatspi.STATE_ENABLED) and states.contains(pyatspi.STATE_SENSITIVE):
                            # What opens more: a section folded in (first of
                            # all), a tab, a list's item, a control that opens a
                            # window or a menu ("…").
                            if description == "zugeklappt":
                                navigates = 2
                            elif (
                                role in (pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_PUSH_BUTTON_MENU)
                                or shown.rstrip().endswith("…")
                                or (role == pyatspi.ROLE_PUSH_BUTTON and description and description not in STATES)
                            ):
                                navigates = 1
                            else:
                                navigates = 0
                            # A text field without a name of its own is known
                            # by the label before it (what it shows changes).
                            what = shown if child.name or kind != "text" else (near or shown)
                            if role in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_PAGE_TAB):
                                direct.append(len(found))
                            found.append(
                                [kind, child, "%s%s%s" % (child.getRoleName(), ":" if child.name else "~", what), navigates]
                            )
                    elif role in SURFACE_ROLES and not inside and self.is_leaf(child):
                        if name or near:
                            what = "%s%s%s" % (child.getRoleName(), ":" if name else "~", name or near)
                        else:
                            box = self.extents(child) or (0, 0, 0, 0)
                            what = "%s (%dx%d)" % (child.getRoleName(), box[2], box[3])
                        surfaces.append((child, what))
                    walk(child, depth + 1, near, inside or kind is not None)
                except GLib.Error:
                    continue
            # One chosen among its siblings names the page it leads to. The
            # segments of one control (a group with a name of its own) choose
            # a value, not a page; tiles of which several are chosen neither.
            if chosen_here and (len(chosen_names) > 1 or self.is_segmented(node)):
                chosen_here = False
            elif chosen_here:
                markers.extend(chosen_names)
            if chosen_here:
                for entry in direct:
                    # One not visited yet goes early; the one chosen now
                    # leads nowhere new.
                    label = found[entry][2].split(":", 1)[-1]
                    candidate = found[entry][1]
                    chosen = candidate.getState().contains(pyatspi.STATE_SELECTED)
                    if chosen or SELECTED.search(candidate.description or ""):
                        found[entry][3] = 0
                    else:
                        found[entry][3] = 1 if self.alias.get(label, label) in self.seen_pages else 3
                    found[entry].append(True)

        # A window is announced by its role and name: a filler is read as a
        # piece of something else, a window without a name as nothing.
        if window.getRole() not in MENU_ROLES and (not window.name or window.getRole() == pyatspi.ROLE_FILLER):
            extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.unnamed.setdefault(
                "window %s %r %dx%d" % (window.getRoleName(), window.name or "", extents.width, extents.height), True
            )
        walk(window, 0, "")
        page_name = window_name
        if self.role(window) in MENU_ROLES:
            # A menu is named by the control that opened it.
            if window not in self.menu_opener:
                self.menu_opener[window] = (
                    self.opener_named_by(window) or self.appeared_after.get(window) or self.last_press or "?"
                )
            page_name = MENU_OF + self.menu_opener[window]
        # A page keeps the name it was first met by when what named it is
        # renamed (a camera's name typed anew).
        if self.renaming is not None and self.renaming[0] is window:
            # A step of a sequence ("Schritt 2 von 6") that follows is the
            # next page, not this one renamed.
            before = [m for m in self.renaming[1] if not STEP.match(m)]
            now = [m for m in markers if not STEP.match(m)]
            added = [m for m in now if self.alias.get(m, m) not in before]
            gone = [m for m in before if m not in [self.alias.get(n, n) for n in now]]
            if len(added) == 1 and len(gone) == 1:
                self.alias[added[0]] = gone[0]
            if added or gone:
                self.renaming = None
        markers = [self.alias.get(m, m) for m in markers]
        if markers:
            page_name += " ‹%s›" % " · ".join(dict.fromkeys(markers))
        self.seen_pages.update(markers)
        self.seen_pages.add(window_name)
        if self.args.trees and page_name not in self.dumped:
            self.dumped.add(page_name)
            self.dump(window)
        page = Page(window, steady(page_name))
        self.pages_read.add(page.key)
        page.markers = [m for m in markers]
        page.window_name = self.label(window)
        page.names = names
        counts = {}
        for kind, node, what, navigates, *chooser in found:
            known = steady(what)
            counts[known] = counts.get(known, 0) + 1
            key = "%s > %s%s" % (page.key, known, "" if counts[known] == 1 else "#%d" % counts[known])
            page.controls.append(Control(kind, node, key, what, navigates, bool(chooser)))
        for node, what in surfaces:
            page.surfaces.append(Control("surface", node, "%s > %s" % (page.key, steady(what)), what, False))
        self.note_reading(window, page)
        return page

    @staticmethod
    def is_leaf(node):
        try:
            return node.childCount == 0
        except GLib.Error:
            return False

    def note_reading(self, window, page):
        # What came up since the window's last reading is what the press
        # that led here brought into sight.
        keys = page.keys()
        new = keys - self.known.get(window, set())
        cause = self.pressed_in.pop(window, None) or self.appeared_after.pop(window, None) or self.last_press
        if new and cause is not None:
            self.revealed.setdefault(cause, set()).update(new)
            self.frontier.append(new)
        self.known[window] = keys
        self.page_of[window] = page.key
        self.markers_of[window] = page.markers
        allowed = [c for c in page.controls if self.may_press(c)]
        self.unpressable.update(c.key for c in page.controls if not self.may_press(c))
        self.fresh[page.key] = sum(1 for c in allowed if c.key not in self.pressed)
        self.ways[page.key] = len(self.ways_in(page, allowed))

    def is_excluded(self, text):
        return any(fnmatch.fnmatchcase(text, "*%s*" % e) if "*" in e else e in text for e in self.excluded)

    def may_press(self, control):
        shown = control.shown.split(":", 1)[-1].split("~", 1)[-1]
        if any(shown == n or shown.startswith(n + " ") for n in NEVER):
            return False
        return not self.is_excluded(control.key)

    def waits(self, key, visible):
        # A control met, not pressed yet, out of sight now, that may be
        # pressed.
        return (
            key not in self.pressed and key not in visible and key not in self.unpressable and not self.is_excluded(key)
        )

    def waiting_behind(self, key, visible):
        """Controls `key` once brought into sight that were not pressed yet
        and are not in sight now."""
        return [k for k in self.revealed.get(key, ()) if self.waits(k, visible)]

    def waiting_through(self, key, visible):
        """Controls that wait behind `key` or behind what it brought into
        sight and was pressed since: the tray icon's press is the way back
        to a window its menu or its status panel opened."""
        waiting = []
        seen = {key}
        ahead = [key]
        while ahead:
            for found in sorted(self.revealed.get(ahead.pop(), ())):
                if found in seen:
                    continue
                seen.add(found)
                if found in self.pressed:
                    ahead.append(found)
                elif self.waits(found, visible):
                    waiting.append(found)
        return waiting

    def ways_in(self, page, allowed):
        # A section folded in again (a rebuild of its page closes it, maybe
        # before what it showed was read) is a way back as long as nothing
        # it showed is known to be pressed.
        visible = page.keys()
        return [
            c
            for c in allowed
            if c.key in self.pressed
            and self.again.get(c.key, 0) < WAY_PRESSES
            and (self.waiting_behind(c.key, visible) or (c.navigates == 2 and not self.revealed.get(c.key)))
        ]

    # --- the tray ------------------------------------------------------

    def xdotool_windows(self, *arguments):
        found = subprocess.run(["xdotool", "search", *arguments], check=False, capture_output=True, text=True)
        return [int(w) for w in found.stdout.split()]

    def tray_icon(self):
        # The application's window that lies inside the tray's window: the
        # icon the tray embedded. Its centre, or None while there is none.
        # Once found, only its place is asked again; while there is none, a
        # look every few seconds.
        if not self.args.tray:
            return None
        if self.tray_window is not None:
            icon = self.screen.geometry(self.tray_window)
            if icon is not None and icon[2] > 0 and icon[3] > 0:
                return (icon[0] + icon[2] // 2, icon[1] + icon[3] // 2)
            self.tray_window = None
        if time.monotonic() < self.tray_looked + 3:
            return None
        self.tray_looked = time.monotonic()
        trays = [self.screen.geometry(w) for w in self.xdotool_windows("--onlyvisible", "--class", self.args.tray)]
        trays = [t for t in trays if t is not None and t[2] > 0 and t[3] > 0]
        for window in self.xdotool_windows("--onlyvisible", "--pid", str(self.args.pid)):
            icon = self.screen.geometry(window)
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

    @staticmethod
    def tray_key(press):
        return "%s > %s" % (TRAY, press)

    def in_sight(self):
        visible = set()
        for keys in self.known.values():
            visible |= keys
        return visible

    def tray_worth(self):
        """Presses of the tray icon not made yet and those that are the way
        back to something not pressed yet (behind what they opened)."""
        visible = self.in_sight()
        fresh = [p for p in TRAY_PRESSES if self.tray_key(p) not in self.pressed]
        ways = [
            p
            for p in TRAY_PRESSES
            if self.tray_key(p) in self.pressed
            and self.again.get(self.tray_key(p), 0) < WAY_PRESSES
            and self.waiting_through(self.tray_key(p), visible)
        ]
        return fresh, ways

    def press_tray(self, at, name=None, way=None):
        fresh, ways = self.tray_worth()
        if name is None:
            if fresh:
                name = self.rng.choice(sorted(fresh))
            elif ways:
                name = self.rng.choice(sorted(ways))
                way = "the way back to %s" % self.waiting_through(self.tray_key(name), self.in_sight())[0]
            else:
                name = self.rng.choice(sorted(TRAY_PRESSES))
                way = "nothing waits behind it"
        key = self.tray_key(name)
        self.steps += 1
        if key in self.pressed:
            self.again[key] = self.again.get(key, 0) + 1
            say("step %d: again (%s): %s" % (self.steps, way, key))
        else:
            say("step %d: press %s" % (self.steps, key))
        self.pressed.add(key)
        self.road.write(self.steps, {"do": "tray", "press": name})
        button, ctrl = TRAY_PRESSES[name]
        shown = self.shown_x_windows()
        if ctrl:
            self.xdotool("keydown", "ctrl")
        self.screen.click(at[0], at[1], button)
        if ctrl:
            # The program asks for Ctrl when it hears the click: the key is
            # let go once it has answered, as a person's hand stays on it.
            try:
                self.ping(key)
            finally:
                self.xdotool("keyup", "ctrl")
        self.menu_from_tray = name != "left button"
        self.note_press(key)
        self.ping(key)
        # What the press opens is there before the next step looks: a step
        # that found nothing yet would press the icon again, and that press
        # would close what this one opened.
        self.await_answer(shown, key)
        if self.menu_from_tray and self.open_menu() is None:
            # A menu is known by the item that takes the focus: one that
            # opened with the pointer on none of its items gets its first
            # item from the keyboard, so the crawl (and a road that follows
            # it) meets the menu whatever the pointer rests on.
            self.xdotool("key", "Down")
            self.ping(key)
            # The event that tells of the item's focus may come late: the
            # next step would press elsewhere, and that press closes the
            # menu.
            until = time.monotonic() + TRAY_ANSWER_SECONDS
            while self.open_menu() is None and time.monotonic() < until:
                self.ping(key)
                time.sleep(0.05)

    def shown_x_windows(self):
        # The program's windows the X server shows now, its menus among
        # them (the tree lists no menu).
        return set(self.xdotool_windows("--onlyvisible", "--pid", str(self.args.pid)))

    def await_answer(self, shown, what):
        """Waits (while the program answers) until a window of the program's
        that is not among `shown` is on the screen, for a few seconds at
        most. Whether one came. (A popup that goes meanwhile is no answer: a
        step that then finds no window would press the icon again.)"""
        until = time.monotonic() + TRAY_ANSWER_SECONDS
        while not self.shown_x_windows() - shown:
            if time.monotonic() > until:
                return False
            self.ping(what)
            time.sleep(0.05)
        return True

    # --- acting --------------------------------------------------------

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def extents(self, node):
        try:
            extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except (NotImplementedError, GLib.Error):
            return None
        return (extents.x, extents.y, extents.width, extents.height)

    def centre(self, node):
        box = self.extents(node)
        if box is None:
            return None
        x, y, width, height = box
        if width <= 0 or height <= 0 or x < 0 or y < 0:
            return None
        if x + width / 2 >= self.screen.size[0] or y + height / 2 >= self.screen.size[1]:
            return None
        return (x + width // 2, y + height // 2)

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
                wheel = 7 if at[0] >= viewport.x + viewport.width else 6
            else:
                wheel = 5 if at[1] >= viewport.y + viewport.height else 4
            self.screen.click(viewport.x + viewport.width // 2, viewport.y + viewport.height // 2, wheel)
            self.ping("the wheel")
            moved = self.centre(node)
            if moved is None or moved == at:
                return None
            at = moved
        return None

    def action_press(self, node):
        # As a screen reader presses: the control's own action. A button
        # answers it with an animated click (it shows pressed for a moment,
        # then clicks): the press counts once the click is done.
        try:
            action = node.queryAction()
        except NotImplementedError:
            return False
        names = [action.getName(index) for index in range(action.nActions)]
        chosen = [i for i, name in enumerate(names) if name.lower() in ("press", "toggle")]
        if not chosen and not [n for n in names if n != "SetFocus"]:
            return False
        # The action is answered once the program has done it (a custom
        # control presses at once): it is timed as a ping is.
        index = chosen[0] if chosen else 0
        self.answer("the action of %s" % (self.label(node) or "a control"), lambda: action.doAction(index))
        for _ in range(50):
            self.ping("the click of an action")
            try:
                if not node.getState().contains(pyatspi.STATE_PRESSED):
                    break
            except GLib.Error:
                break
        return True

    def under_question(self, window):
        """Whether a question (a modal window) other than `window` is open:
        the program takes no input elsewhere then, so nothing else is
        pressed."""
        return any(self.is_modal(w) and not self.same(w, window) for w in self.windows())

    @staticmethod
    def same(a, b):
        try:
            return a is not None and b is not None and a.get_bus_name() == b.get_bus_name() and a.path == b.path
        except (AttributeError, GLib.Error):
            return a == b

    def holds(self, node, hit):
        """Whether `hit` (what lies at a point) is `node` or inside it, or the
        focus ring drawn around it."""
        current = hit
        for _ in range(40):
            if current is None:
                return False
            if self.same(current, node):
                return True
            try:
                current = current.parent
            except GLib.Error:
                return False
        return False

    def ring_of(self, node, hit):
        # A focus ring is a layer of its own around the control that takes
        # no pointer: as large as the control and its gap and width.
        box, ring = self.extents(node), self.extents(hit)
        if box is None or ring is None or hit.name:
            return False
        return all(abs(a - b) <= 1 for a, b in zip(ring, (box[0] - 4, box[1] - 4, box[2] + 8, box[3] + 8)))

    def takes_press(self, window, node, at):
        """Whether the control shows itself pressed while the pointer's
        button is held down over it: a layer over it that lets the pointer
        through (a focus ring, a notice) covers nothing. The hold is the
        one a click makes (a busy program takes the press from the X server
        late). A control that turns greyed or busy meanwhile counts as
        reached: it takes no press at all."""
        self.settle.greyed = False
        self.settle.moved = False
        if self.role(node) in TEXT_ROLES | VALUE_ROLES:
            # A field never shows itself pressed: a click that reached it
            # gives it the keyboard.
            self.screen.click(at[0], at[1])
            end = time.monotonic() + 2 * HOLD_SECONDS
            turns = 0
            while turns < HOLD_TURNS or time.monotonic() < end:
                self.ping("a click giving a field the keyboard")
                turns += 1
                try:
                    states = node.getState()
                except GLib.Error:
                    return True
                if states.contains(pyatspi.STATE_DEFUNCT) or states.contains(pyatspi.STATE_FOCUSED):
                    return True
            return self.settle.takes_input(node) is not True
        return self.settle.held(window, node, at) or self.settle.takes_input(node) is not True

    def in_own_popup(self, node):
        # A combo box's list opens in a window of its own, which the tree
        # puts under the combo box.
        current = node.parent
        for _ in range(40):
            if current is None or self.role(current) == pyatspi.ROLE_APPLICATION:
                return False
            if self.role(current) == pyatspi.ROLE_COMBO_BOX:
                return True
            current = current.parent
        return False

    def x_window_of(self, window):
        """The application's X window that shows `window`, or None."""
        box = self.extents(window)
        if box is None:
            return None
        known = self.x_windows.get(window)
        if known is not None and self.screen.geometry(known) == box:
            return known
        for candidate in self.screen.windows_of(self.args.pid):
            found = self.screen.geometry(candidate)
            if found is not None and all(abs(a - b) <= 2 for a, b in zip(found, box)):
                self.x_windows[window] = candidate
                return candidate
        return None

    def find(self, key, what, window=None):
        # One finding for each fault: a control of the same window met again
        # on another of its pages (the tab bar on every tab) is the same.
        same = (window, key.split(" > ", 1)[-1], what) if window is not None else (key, what)
        if same in self.findings:
            return
        line = "%s %s" % (key, what)
        excluded = self.is_excluded(line)
        self.findings[same] = excluded
        say("%s: %s" % ("excluded finding" if excluded else "finding", line))

    def press(self, control, window, button=1):
        # With the pointer at the control's centre, as a person presses it,
        # after a look at what the pointer reaches there: the control itself
        # (or what it holds), in its own window. Where another layer of its
        # window lies over it, or its window lets the pointer through, that
        # is a finding, and the control is pressed through its action so the
        # crawl goes on; so is a control out of sight or under another
        # window.
        node = control.node
        # A window still arriving is pressed once it has come to rest.
        self.settle.wait(window, node)
        at = self.centre(node)
        if at is not None:
            at = self.scroll_into_sight(node, at)
        if at is None:
            return "pressed through its action (out of sight)" if self.action_press(node) else "not reachable"
        # Another window over the point first: a person brings the
        # control's own forward; what lies within its window comes after.
        mine = self.x_window_of(window)
        self.screen.move(*at)
        if mine is not None:
            taker = self.screen.window_at_pointer()
            if taker != mine and self.screen.stacking_index(taker) > self.screen.stacking_index(mine):
                # Another window lies over it: a person brings its own
                # window forward first.
                self.activate(mine)
                self.screen.move(*at)
                taker = self.screen.window_at_pointer()
            # A window on its way out (a dialog the step before closed) may
            # still take the pointer a moment on a busy machine, below the
            # control's own by then: it is looked at again before anything
            # is judged.
            until = time.monotonic() + POINTER_SETTLE_SECONDS
            while (
                taker != mine
                and self.screen.stacking_index(taker) < self.screen.stacking_index(mine)
                and time.monotonic() < until
            ):
                self.ping("a window on its way out")
                time.sleep(0.1)
                self.screen.move(*at)
                taker = self.screen.window_at_pointer()
            if taker != mine:
                if self.screen.stacking_index(taker) < self.screen.stacking_index(mine):
                    self.find(
                        control.key,
                        "is out of the pointer's reach: at %d,%d its window lets the pointer through" % at,
                        window,
                    )
                    return "pressed through its action (the window lets the pointer through)" if self.action_press(
                        node
                    ) else "not reachable"
                if self.under_question(window):
                    return "not pressed: a question is open"
                return (
                    "pressed through its action (under another window)" if self.action_press(node) else "not reachable"
                )
        # A menu an earlier press opened through its control's action may
        # hold the pointer before it tells of itself (once an item takes the
        # focus): the click then goes to the menu and closes it, and tells
        # nothing of what lies over the control.
        held = self.screen.pointer_held()
        try:
            hit = window.queryComponent().getAccessibleAtPoint(at[0], at[1], pyatspi.DESKTOP_COORDS)
        except (NotImplementedError, GLib.Error):
            hit = node
        if hit is not None and not self.holds(node, hit) and not self.ring_of(node, hit) and not self.in_own_popup(node):
            # Another layer of the window lies there; whether it takes the
            # pointer shows when the pointer's button is held down. A
            # control greyed or busy takes no press at all: that tells
            # nothing of what lies over it.
            if self.settle.takes_input(node) is False:
                self.screen.click(at[0], at[1])
                return "clicked at %d,%d (greyed or busy then: it took no press)" % at
            if self.takes_press(window, node, at):
                again = self.press_moved(window, node)
                return "clicked at %d,%d (through a layer that lets the pointer pass)%s" % (at + (again,))
            if self.unlock_prompt_up():
                return "not pressed: the keyring's unlock prompt came up"
            if self.under_question(window):
                # A question an earlier press asked for came up meanwhile
                # (late on a busy machine): the program takes no input
                # elsewhere.
                return "not pressed: a question came up"
            if held or self.screen.pointer_held():
                return self.press_after_menu(node)
            if mine is None:
                # The X server shows no window of the program's where its
                # tree puts this one: where the press went tells nothing of
                # what lies within the window.
                taker = self.screen.window_at_pointer()
                say(
                    "step %d: no window of the program's at %r where its tree puts %s; the pointer at %d,%d is in "
                    "X window 0x%x at %r"
                    % (self.steps, self.extents(window), control.key, at[0], at[1], taker, self.screen.geometry(taker))
                )
                return "pressed through its action (its window is not where its tree says)" if self.action_press(
                    node
                ) else "not reachable"
            taker = self.screen.window_at_pointer()
            say(
                "step %d: the pointer at %d,%d is in X window 0x%x at %r; the control's window is 0x%x"
                % (self.steps, at[0], at[1], taker, self.screen.geometry(taker), mine)
            )
            self.find(
                control.key,
                "is covered: the pointer at %d,%d reaches %s %r of its window instead"
                % (at[0], at[1], hit.getRoleName(), self.label(hit)),
                window,
            )
            return "pressed through its action (covered)" if self.action_press(node) else "not reachable"
        if not self.settle.click(window, node, at, button):
            if self.unlock_prompt_up():
                # The keyring's unlock prompt (another program's, asked for
                # by an earlier press) came up meanwhile and holds the
                # pointer: the click went to it. The next step answers it.
                return "not pressed: the keyring's unlock prompt came up"
            if self.under_question(window):
                # A question an earlier press asked for (a sheet opened
                # through its action) came up meanwhile, late on a busy
                # machine: the program takes no input elsewhere.
                return "not pressed: a question came up"
            if held or self.screen.pointer_held():
                return self.press_after_menu(node)
            taker = self.screen.window_at_pointer()
            came_over = mine is not None and taker != mine
            if came_over and self.screen.stacking_index(taker) > self.screen.stacking_index(mine):
                # Another window came over the control after the look at the
                # point (a popup a console's event opened there) and took the
                # click: the control is under another window now, and its own
                # window holds nothing over it.
                say(
                    "step %d: the pointer at %d,%d is in X window 0x%x at %r now, over the control's window 0x%x"
                    % (self.steps, at[0], at[1], taker, self.screen.geometry(taker), mine)
                )
                return "pressed through its action (a window came over it)" if self.action_press(
                    node
                ) else "not reachable"
            if mine is not None:
                say(
                    "step %d: the pointer at %d,%d is in X window 0x%x at %r; the control's window is 0x%x"
                    % (self.steps, at[0], at[1], taker, self.screen.geometry(taker), mine)
                )
            # Something over the control that the accessibility tree does
            # not tell (a layer that paints nothing) took the click.
            self.find(
                control.key,
                "is covered: a click at %d,%d did not reach it (%s)" % (at[0], at[1], self.settle.missed),
                window,
            )
            return "pressed through its action (covered)" if self.action_press(node) else "not reachable"
        if self.settle.greyed:
            return "clicked at %d,%d (greyed or busy then: it took no press)" % at
        return "clicked at %d,%d%s" % (at + (self.press_moved(window, node),))

    def press_after_menu(self, node):
        say("step %d: a menu held the pointer: the click closed it" % self.steps)
        return "pressed through its action (a menu held the pointer)" if self.action_press(node) else "not reachable"

    def press_moved(self, window, node):
        # A window that moved while the pointer's button was held down (a
        # popup the next one pushed aside) did not take the press: a person
        # aims again once it has come to rest, once.
        if not self.settle.moved or not self.settle.wait(window, node):
            return ""
        at = self.centre(node)
        if at is None:
            return ""
        self.settle.held(window, node, at)
        return "; its window moved meanwhile: again at %d,%d" % at

    def type_into(self, control, window, value, finish):
        self.press(control, window)
        self.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        self.type_text(value)
        self.xdotool("key", finish)
        return "typed %r, then %s" % (value[:40], finish)

    def type_text(self, value):
        # At a person's pace, ten keys at a time, each ten answered before
        # the next: the program's answer is timed per ten keys, not after a
        # flood of hundreds no person types.
        for start in range(0, len(value), 10):
            self.xdotool("type", "--delay", "2", "--", value[start : start + 10])
            if start + 10 < len(value):
                self.ping("typing")

    def set_value(self, control, window, choice):
        try:
            value = control.node.queryValue()
            target = {
                "min": value.minimumValue,
                "max": value.maximumValue,
                "middle": (value.minimumValue + value.maximumValue) / 2,
            }[choice]
            what = "setting %s" % (self.label(control.node) or "a value")
            self.answer(what, lambda: setattr(value, "currentValue", target))
            return "set to its %s (%g)" % (choice, target)
        except (NotImplementedError, GLib.Error):
            return self.press(control, window)

    def is_file_dialog(self, page):
        # Qt's own file dialog: a file-name field and its buttons, the
        # accept button named by Qt or by the program ("Hinzufügen" for a
        # sound file). Qt's dialog is answered, not walked: its sidebar and
        # its folder view are Qt's.
        names = page.names
        fields = [c for c in page.controls if c.kind == "text"]
        return fields and "Abbrechen" in names and names & {"Öffnen", "Speichern", "Wählen", "Auswählen", "Hinzufügen"}

    def answer_file_dialog(self, page, choice):
        if choice is None:
            self.xdotool("key", "Escape")
            return "cancelled with Escape"
        field = [c for c in page.controls if c.kind == "text"][-1]
        self.press(field, page.window)
        self.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        self.type_text(choice)
        self.xdotool("key", "Return")
        return "chose %s" % choice

    def leave(self, window, how=None):
        # First Escape (a dialog, a menu, a popup or the status panel goes),
        # the next time the window manager's Alt+F4 on the window itself.
        key = self.page_of.get(window, self.label(window))
        if how is None:
            tries = self.left.get(key, 0)
            self.left[key] = tries + 1
            how = "Escape" if tries % 2 == 0 else "Alt+F4"
        if how == "Escape":
            self.xdotool("key", "Escape")
            return how, "Escape"
        mine = self.x_window_of(window)
        if mine is None:
            self.xdotool("key", "Escape")
            return how, "Escape (no window of its size on the screen)"
        try:
            subprocess.run(
                ["xdotool", "windowactivate", "--sync", str(mine), "key", "--clearmodifiers", "alt+F4"],
                check=False,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                timeout=5,
            )
        except subprocess.TimeoutExpired:
            return how, "not closed: the window manager did not activate it"
        return how, "closed with Alt+F4"

    def unlock_prompt_up(self):
        return bool(self.xdotool_windows("--onlyvisible", "--classname", "gcr-prompter"))

    def answer_unlock_prompt(self, answer=None):
        # The desktop's prompt to unlock the keyring belongs to another
        # program: it is answered as a person does, with the keyring's
        # password typed and Return, or by cancelling it.
        prompts = self.xdotool_windows("--onlyvisible", "--classname", "gcr-prompter")
        if not prompts:
            return False
        if answer is None:
            answer = self.rng.choice(["Return", "Escape"])
        self.steps += 1
        self.road.write(self.steps, {"do": "prompt", "answer": answer})
        self.xdotool("windowactivate", "--sync", str(prompts[-1]))
        if answer == "Return" and self.args.keyring_password:
            self.xdotool("type", "--clearmodifiers", self.args.keyring_password)
        self.xdotool("key", "--clearmodifiers", answer)
        say(
            "step %d: the keyring's unlock prompt: %s"
            % (self.steps, "unlocked with its password" if answer == "Return" else "cancelled with Escape")
        )
        self.wait_until_gone(prompts[-1])
        self.ping("the keyring's unlock prompt")
        return True

    def wait_until_gone(self, window):
        # A few seconds at most, however long a look at the screen takes on a
        # busy machine: a prompt that stays is answered again by the next
        # step.
        until = time.monotonic() + PROMPT_GOES_SECONDS
        while time.monotonic() < until:
            if self.screen.geometry(window) is None or window not in self.xdotool_windows(
                "--onlyvisible", "--classname", "gcr-prompter"
            ):
                return
            time.sleep(0.1)

    # --- the keyboard walk ----------------------------------------------

    def activate(self, x_window):
        try:
            subprocess.run(
                ["xdotool", "windowactivate", "--sync", str(x_window)],
                check=False,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                timeout=3,
            )
        except subprocess.TimeoutExpired:
            pass
        self.ping("bringing a window forward")

    # --- choosing --------------------------------------------------------

    # The way to a window that lies deep (--prefer, in order: the first
    # control, the next, ... the last): the control furthest along the way
    # that is in sight goes first, a step further than the last one pressed
    # at most, pressed again when needed (the way back there may have closed
    # behind), but each at most three times, so that a way that does not
    # lead on ends.
    def preferred(self, controls):
        for stage in range(min(self.prefer_reached, len(self.args.prefer) - 1), -1, -1):
            found = [
                c
                for c in controls
                if self.args.prefer[stage] in c.key and self.preferred_presses.get(c.key, 0) < WAY_PRESSES
            ]
            if found:
                return stage, found
        return -1, []

    def preferred_page(self, windows):
        if not self.args.prefer or (self.menu is not None and self.menu in windows):
            return None
        if any(self.is_modal(w) for w in windows):
            return None
        best = (-1, None)
        stages = self.args.prefer[: self.prefer_reached + 1]
        for window in windows:
            # Read again only what is new or held a step of the way.
            known = self.known.get(window)
            if known is not None and not any(text in key for key in known for text in stages):
                continue
            page = self.read(window)
            stage, found = self.preferred([c for c in page.controls if self.may_press(c)])
            if found and stage > best[0]:
                best = (stage, page)
        return best[1]

    def worth(self, window):
        key = self.page_of.get(window)
        if key is None:
            return 50
        return self.fresh.get(key, 50) + self.ways.get(key, 0)

    def opened_by_last_press(self, window):
        # A window that came up after the newest press and was not read yet.
        return (
            window is not None
            and self.last_press is not None
            and window not in self.known
            and self.appeared_after.get(window) == self.last_press
        )

    def pick_window(self, windows):
        if self.menu is not None and self.menu in windows:
            return self.menu
        menus = [w for w in windows if self.role(w) in MENU_ROLES]
        if menus:
            return menus[-1]
        modal = [w for w in windows if self.is_modal(w)]
        if modal:
            return modal[-1]
        # A window the newest press opened and not read yet holds what that
        # press brought into sight (the status panel or the settings the
        # tray icon's press opened): it goes before what older presses
        # brought into sight.
        for window in reversed(windows):
            if self.opened_by_last_press(window):
                return window
        # The window that holds the newest of what presses brought into
        # sight and is not pressed yet, if one does; else one by what is
        # left to press there.
        for opened in reversed(self.frontier[-20:]):
            waiting = {k for k in opened if k not in self.pressed and not self.is_excluded(k)}
            if not waiting:
                continue
            for window in reversed(windows):
                if self.known.get(window, set()) & waiting:
                    return window
        worth = [self.worth(w) for w in windows]
        if any(worth):
            return self.rng.choices(windows, weights=worth)[0]
        return None

    def step(self):
        if self.answer_unlock_prompt():
            return
        windows = self.windows()
        page = self.preferred_page(windows)
        window = page.window if page is not None else self.pick_window(windows)
        led = self.led_here(windows, window) if page is None else None
        if led is not None:
            window = led
        # A way of pressing the tray icon not taken yet is as new as a new
        # window (never while a menu or a question is open, nor while the
        # page the lead ended on has controls not pressed yet, but for the
        # icon's first press on a wizard's step that has only the buttons
        # that leave it left, nor before what the newest press opened is
        # read: the icon's press would close it).
        first_tray = self.led_rest == 0 and not any(k.startswith(TRAY) for k in self.pressed)
        if (
            page is None
            and (led is None or first_tray)
            and window is not None
            and not self.opened_by_last_press(window)
            and self.role(window) not in MENU_ROLES
            and not self.is_modal(window)
        ):
            tray = self.tray_icon()
            if tray is not None and self.tray_worth()[0] and self.rng.random() < 0.5:
                self.press_tray(tray)
                return
        # Other controls not pressed yet in the open windows go before the
        # tray icon; with nothing left there the icon is pressed (a press
        # not made yet, or one that is the way back to something), with no
        # window open mostly the icon, now and then a new start of the
        # program.
        if window is None:
            tray = self.tray_icon()
            fresh, ways = self.tray_worth()
            if tray is not None and (fresh or ways or not windows):
                self.press_tray(tray)
                return
            if not windows:
                if self.args.reopen and (tray is None or self.rng.random() < 0.25):
                    self.reopen()
                elif tray is not None:
                    self.press_tray(tray)
                else:
                    time.sleep(0.3)
                return
            window = windows[-1]
        if page is None:
            page = self.read(window)
        if self.led_step is None and self.same(window, self.led_window):
            # The step of a wizard the crawl begins on.
            self.led_step = [m for m in page.markers if STEP.match(m)] or None
        if not page.controls:
            self.bare_window(window)
            return
        if self.is_file_dialog(page):
            choice = None
            if self.args.file and self.rng.random() < 0.5:
                choice = self.rng.choice(self.args.file)
            self.file_dialog(page, choice)
            return
        if (
            self.args.keyboard
            and self.role(window) not in MENU_ROLES | {pyatspi.ROLE_FILLER}
            and self.keyboard.is_new(page)
        ):
            self.keyboard.walk(page)
            return
        allowed = [c for c in page.controls if self.may_press(c)]
        if self.leads_on is not None:
            waiting, self.leads_on = self.leads_on, None
            onward = [c for c in allowed if c.key == waiting[1]]
            if page.key == waiting[0] and onward:
                self.act(onward[0], window, way="what leads on with the value typed")
                return
        stage, preferred = self.preferred(allowed)
        fresh = sorted((c for c in allowed if c.key not in self.pressed), key=lambda c: c.key)
        ways = self.ways_in(page, allowed)
        # On a step of a sequence, what leaves the step goes after the rest
        # of it, and going on with a value that leads on before going back:
        # a fault behind a later step is met once the crawl goes on, not only
        # when the seed takes it there first.
        leaving = self.leaving_step(page)
        if self.led_step is not None and self.same(window, self.led_window):
            self.led_rest = sum(1 for c in fresh if c.key not in leaving)
        only_leaving = fresh and all(c.key in leaving for c in fresh)
        if not preferred and only_leaving and self.pass_page(page, allowed, window):
            return
        if preferred:
            control = self.rng.choice(preferred)
            self.preferred_presses[control.key] = self.preferred_presses.get(control.key, 0) + 1
            self.prefer_reached = max(self.prefer_reached, stage + 1)
            if stage == len(self.args.prefer) - 1:
                # The way's end is reached: from here on every control as
                # it comes.
                self.args.prefer = []
            self.act(control, window, way="the way chosen by hand")
            return
        if fresh:
            # Deep first: of what the newest press brought into sight (or
            # the newest before it that still has something here) a folded
            # section goes first, then what opens a window, a tab or a
            # menu, then the rest.
            choice = fresh
            for opened in reversed(self.frontier):
                deep = [c for c in fresh if c.key in opened]
                if deep:
                    choice = deep
                    break
            choice = [c for c in choice if c.key not in leaving] or choice
            # A page's folded sections open before anything else on it.
            choice = [c for c in choice if c.navigates == 2] or choice
            # In a picker's menu the choice it shows now changes nothing.
            shown_now = self.choice_shown.get(self.menu_opener.get(window))
            weights = [
                0.2 if ENDS_PAGE.search(c.shown) or c.shown.split(":", 1)[-1] == shown_now else (1, 3, 20, 10)[c.navigates]
                for c in choice
            ]
            self.act(self.rng.choices(choice, weights=weights)[0], window)
            return
        if ways:
            control = self.rng.choice(sorted(ways, key=lambda c: c.key))
            behind = sorted(self.waiting_behind(control.key, page.keys())) or ["what it shows"]
            self.act(control, window, way="the way back to %s" % behind[0])
            return
        # Every control here was pressed. A page that asks for something
        # (a wizard's address) is passed as a person passes it: with a value
        # that leads on, typed into its field and confirmed, each value
        # once per field.
        if self.pass_page(page, allowed, window):
            return
        # None is pressed again, the window is left as a person leaves it.
        self.steps += 1
        how, said = self.leave(window)
        self.road.write(self.steps, {"do": "leave", "page": page.key, "how": how})
        say("step %d: %s done; %s" % (self.steps, page.key, said))
        self.ping("leaving a window")

    def pass_page(self, page, allowed, window):
        """Passes the page as a person passes it: with a value that leads on,
        typed into its field and confirmed. False when it has no field left
        to pass so."""
        passing = self.passing_input(allowed)
        if passing is None:
            return False
        control, value = passing
        # Where Return does not lead on, the page's last button does (the
        # one that goes on sits at the end of its row).
        buttons = [
            c
            for c in allowed
            if self.role(c.node) == pyatspi.ROLE_PUSH_BUTTON and not c.chooser and not ENDS_PAGE.search(c.shown)
        ]
        self.act(control, window, way="a value that leads on", given={"value": value, "finish": "Return"})
        self.leads_on = (page.key, buttons[-1].key) if buttons else None
        return True

    def leaving_step(self, page):
        """The keys of the buttons that leave a step of a sequence (a
        wizard's row of buttons that go back and on, at the step's bottom);
        none on a page that is no such step."""
        if not any(STEP.match(m) for m in page.markers):
            return set()
        rows = []
        for control in page.controls:
            if self.role(control.node) != pyatspi.ROLE_PUSH_BUTTON or control.chooser:
                continue
            box = self.extents(control.node)
            if box is not None:
                rows.append((box[1] + box[3], control.key))
        if not rows:
            return set()
        bottom = max(edge for edge, _ in rows)
        return {key for edge, key in rows if edge >= bottom - 4}

    def passing_input(self, allowed):
        """A text field of the page and a value that leads on not yet typed
        into it and confirmed, or None."""
        for control in allowed:
            if control.kind != "text" or self.again.get(control.key, 0) >= WAY_PRESSES:
                continue
            for value in self.args.text:
                if (control.key, value) not in self.confirmed:
                    return control, value
        return None

    def reopen(self):
        self.steps += 1
        self.road.write(self.steps, {"do": "reopen"})
        say("step %d: no window is open; starting the program again (its status panel)" % self.steps)
        subprocess.Popen([self.args.reopen], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(20):
            time.sleep(0.1)
            if self.windows():
                break
        self.ping("starting the program again")

    def bare_window(self, window, how=None):
        # Nothing to press yet: a popup shows its controls while the pointer
        # rests on it, a miniature grows. First the pointer goes there, then
        # a click, then Escape.
        box = self.extents(window)
        if box is None:
            return
        place = (window.getRoleName(), self.label(window)) + box
        if how is None:
            tries = self.bare.get(place, 0)
            self.bare[place] = tries + 1
            how = ("rest", "click", "Escape")[tries % 3]
        self.steps += 1
        self.road.write(self.steps, {"do": "bare", "window": steady(self.label(window)), "how": how})
        centre = (box[0] + box[2] // 2, box[1] + box[3] // 2)
        if how == "rest":
            self.screen.move(*centre)
            said = "pointer rests on it"
        elif how == "click":
            self.screen.click(*centre)
            said = "clicked in its middle"
        else:
            self.xdotool("key", "Escape")
            said = "Escape"
        say("step %d: %s %r at %d,%d %dx%d has nothing to press: %s" % ((self.steps,) + place + (said,)))
        self.ping("a window without controls")

    def file_dialog(self, page, choice):
        # The road names the file offered, not where this run's sandbox put
        # it.
        self.steps += 1
        self.road.write(
            self.steps, {"do": "file", "page": page.key, "choice": os.path.basename(choice) if choice else None}
        )
        said = self.answer_file_dialog(page, choice)
        say("step %d: %s: %s" % (self.steps, page.key, said))
        self.ping("the file dialog")

    def act(self, control, window, way=None, given=None):
        """Presses, types into or sets one control; `given` repeats what a
        recorded road did."""
        self.steps += 1
        again = control.key in self.pressed
        if again:
            self.again[control.key] = self.again.get(control.key, 0) + 1
            say("step %d: again (%s): %s" % (self.steps, way, control.key))
        else:
            say("step %d: press %s" % (self.steps, control.key))
        self.pressed.add(control.key)
        action = {"do": control.kind, "key": control.key}
        self.renaming = None
        self.took_nothing = None
        try:
            self.choice_shown[control.key] = control.node.description or ""
        except GLib.Error:
            pass
        if control.kind == "text":
            if given is not None:
                value, finish = given["value"], given["finish"]
            else:
                # Half the time a value that leads on (the console's
                # address, its key), else an edge value.
                if self.args.text and self.rng.random() < 0.5:
                    value = self.rng.choice(self.args.text)
                else:
                    value = self.rng.choice(EDGE_TEXTS)
                finish = self.rng.choice(["Tab", "Return"])
            action.update(value=value, finish=finish)
            if finish == "Return":
                self.confirmed.add((control.key, value))
            self.road.write(self.steps, action)
            self.renaming = (window, self.markers_of.get(window, []))
            how = self.type_into(control, window, value, finish)
        elif control.kind == "value":
            choice = given["choice"] if given is not None else self.rng.choice(["min", "max", "middle"])
            action.update(choice=choice)
            self.road.write(self.steps, action)
            how = self.set_value(control, window, choice)
        else:
            # Now and then as a screen reader presses it: through its
            # accessible action (a menu's items always with the pointer).
            if given is not None:
                spoken = given.get("via") == "action"
            else:
                spoken = self.role(window) not in MENU_ROLES and self.rng.random() < self.args.action_share
            action.update(via="action" if spoken else "pointer")
            self.road.write(self.steps, action)
            # A control greyed or busy as it is pressed takes no press, nor
            # does one while a question is open: the record says so, and a
            # replay does not press it either.
            greyed = Settle.takes_input(control.node) is False
            if spoken and not self.under_question(window) and self.action_press(control.node):
                how = "pressed through its action"
            else:
                how = self.press(control, window)
            if greyed or how.startswith(("not pressed", "not reachable")) or "(greyed or busy then" in how:
                self.road.untaken(self.steps)
                self.took_nothing = how
        if self.menu_from_tray and window is self.menu:
            self.menu_from_tray = False
        self.pressed_in[window] = control.key
        self.note_press(control.key)
        say("step %d: %s" % (self.steps, how))
        self.ping(control.key)

    # --- a recorded road --------------------------------------------------

    def find_control(self, key):
        # A road recorded with the times of day in its keys finds its
        # controls too.
        key = steady(key)
        menus = []
        for window in self.windows():
            page = self.read(window)
            for control in page.controls + page.surfaces:
                if control.key == key:
                    return page, control
            if page.key.startswith(MENU_OF):
                menus.append(page)
        # A record may name a menu by another press than this run does (one
        # that showed itself a step late, after the next press, was taken
        # for that press's): the item of that name in the one menu open now
        # is the record's.
        if key.startswith(MENU_OF) and len(menus) == 1:
            item = key.rsplit(" > ", 1)[-1]
            for control in menus[0].controls:
                if control.key.rsplit(" > ", 1)[-1] == item:
                    say("step %d: %s is taken in the menu open now, %s" % (self.steps, item, menus[0].key))
                    return menus[0], control
        return None, None

    def find_page(self, key, window_name=None):
        key = steady(key) if key is not None else None
        window_name = steady(window_name) if window_name is not None else None
        for window in self.windows():
            page = self.read(window)
            if page.key == key or (window_name is not None and steady(self.label(window)) == window_name):
                return page
        return None

    def follow(self, action):
        """Takes one recorded action: waits (while the application answers)
        until what it acts on is in sight. False when it does not come."""
        do = action["do"]
        # A window this run showed and closed already needs no leaving: the
        # press before closed it here (its record saw it close a moment
        # later, and left it itself).
        closed = do == "leave" and steady(action["page"]) in self.pages_read
        deadline = time.monotonic() + (LOOK_PATIENCE if do == "bare" or closed else 20)
        while True:
            taken = self.steps
            try:
                if self.take(action):
                    return True
            except (GLib.Error, NotImplementedError) as error:
                # As in a crawl drawn from its seed: a window or control went
                # while it was read (a press through its action closed or
                # rebuilt a window). An action taken before that is taken.
                say(
                    "step %d: the tree changed while read (%s)"
                    % (self.steps, getattr(error, "message", "") or "an interface is gone")
                )
                if self.steps != taken:
                    self.ping("after a changed tree")
                    return True
            if time.monotonic() > deadline:
                if do == "bare":
                    # Nothing was pressed there: the road goes on, and a step
                    # that needed the look fails at its own press.
                    say(
                        "step %d: the record's look at %r is passed over: no such window in this run"
                        % (self.steps, action["window"])
                    )
                    return True
                if closed:
                    say(
                        "step %d: %s has closed already; the record's leaving it is passed over"
                        % (self.steps, action["page"])
                    )
                    return True
                return False
            self.ping("waiting for the road's next control")
            time.sleep(0.2)

    def take(self, action):
        """Takes one recorded action if what it acts on is in sight now."""
        do = action["do"]
        # As a step of the crawl looks first: what came and went.
        self.windows()
        if do == "prompt":
            if self.answer_unlock_prompt(action["answer"]):
                return True
        elif do == "tray":
            if self.tray_menu_open_for_next():
                # The record pressed the icon again as its menu had not come
                # (a busy program); here it is open, and a press of the icon
                # would close it before the record's item is taken from it.
                say(
                    "step %d: a menu of the tray icon is open already; the record's press of the icon (%s) is "
                    "passed over" % (self.steps, action["press"])
                )
                return True
            at = self.tray_icon()
            if at is not None:
                self.press_tray(at, action["press"], way="the recorded road")
                return True
        elif do == "reopen":
            self.reopen()
            return True
        elif do in ("leave", "file", "walk"):
            page = self.find_page(action["page"])
            if page is not None:
                if do == "leave":
                    self.steps += 1
                    self.road.write(self.steps, action)
                    said = self.leave(page.window, action["how"])[1]
                    say("step %d: %s done; %s" % (self.steps, page.key, said))
                    self.ping("leaving a window")
                elif do == "file":
                    offered = [f for f in self.args.file if os.path.basename(f) == action["choice"]]
                    self.file_dialog(page, offered[0] if offered else None)
                else:
                    self.keyboard.is_new(page)
                    self.keyboard.walk(page)
                return True
        elif do == "bare":
            page = self.find_page(None, action["window"])
            if page is not None:
                self.bare_window(page.window, action["how"])
                return True
        else:
            page, control = self.find_control(action["key"])
            if control is not None and action.get(UNTAKEN):
                say(
                    "step %d: %s took no press in the record (greyed or busy, or a question open): passed over"
                    % (self.steps, control.key)
                )
                return True
            if control is not None:
                self.act(control, page.window, way="the recorded road", given=action)
                return self.taken_as_recorded(action)
            self.reopen_panel_for(action)
        return False

    def tray_menu_open_for_next(self):
        following = self.replay.peek()
        return (
            following is not None
            and (following.get("key") or "").startswith(MENU_OF + TRAY + " > ")
            and self.menu_from_tray
            and self.open_menu() is not None
        )

    def taken_as_recorded(self, action):
        # A press that took nothing here while its record's took (its window
        # rebuilt or closed between the look and the press, as the status
        # panel does when an event comes in; a question closing late on a
        # busy machine) is made again once its control is in sight again. The
        # keyring's unlock prompt is the record's own next step.
        how = self.took_nothing
        if how is None or not how.startswith(RETAKEN):
            action.pop("untook", None)
            return True
        action["untook"] = how
        say("step %d: %s took nothing here (%s); looked for again" % (self.steps, action["key"], how))
        return False

    def reopen_panel_for(self, action):
        # The status panel closes by itself once another window takes the
        # keyboard, sooner or later with the run's timing: a recorded press
        # on it that finds it gone for a while opens it again as a person
        # does (the tray icon, or a second start), once for that step.
        if not action["key"].startswith(PANEL + " > ") or action.get("panel_opened"):
            return
        since = action.setdefault("waited_since", time.monotonic())
        if time.monotonic() - since < PANEL_GONE_SECONDS or self.find_page(None, PANEL) is not None:
            return
        action["panel_opened"] = True
        say("step %d: the status panel the road presses next has closed; opened again" % self.steps)
        at = self.tray_icon()
        if at is not None:
            self.press_tray(at, "left button", way="the way back to the status panel")
        else:
            self.reopen()

    def follow_road(self):
        # A replay is judged by its road, whatever its time: it takes every
        # recorded action, each once it is in sight.
        while True:
            action = self.replay.next()
            if action is None:
                say("the recorded road ends after %d actions" % len(self.replay))
                return
            if not self.follow(action):
                # A replay that cannot take the recorded step goes another
                # way than the record: it shows nothing of the record's end.
                raise Finding(
                    "the recorded road parts from this run at its step %s of %d (%s %s): %s"
                    % (
                        action.get("step"),
                        len(self.replay),
                        action["do"],
                        action.get("key") or action.get("page") or action.get("window") or "",
                        "it took no press here (%s)" % action["untook"] if "untook" in action else "not in sight",
                    )
                )

    # --- the lead ----------------------------------------------------------

    # The way to the page a check is about (--lead, in order), taken before
    # the crawl's budget begins: each control of the way as soon as it is
    # in sight, the one before it again when the next does not come (a
    # menu that did not open). "tray icon > right button" presses the tray
    # icon, "reopen" starts the program again (the running one shows its
    # status panel). The crawl then begins on the page the way ends on.
    def lead_target(self, stage, windows):
        if stage == "reopen":
            return None, None
        if stage.startswith(TRAY + " > "):
            at = self.tray_icon()
            return None if at is None else (None, at)
        field = stage.startswith(PASS)
        if field:
            stage = stage[len(PASS) :]
        for window in reversed(windows):
            page = self.read(window)
            for control in page.controls:
                if stage in control.key and self.may_press(control) and (not field or control.kind == "text"):
                    return window, control
        return None

    def follow_lead(self):
        stages = self.args.lead
        reached = 0
        pressed_at = -LEAD_PATIENCE
        # How often each field was passed: the next time, the next value. A
        # value typed may start a check (a key's) that takes its time.
        passes = {}
        patience = LEAD_PATIENCE
        deadline = time.monotonic() + LEAD_SECONDS
        while reached < len(stages):
            if time.monotonic() > deadline:
                raise Finding(
                    "the way to the page of the check (--lead) ends before %r: not in sight" % stages[reached]
                )
            if self.answer_unlock_prompt():
                continue
            found = None
            try:
                windows = self.windows()
                for index in range(min(reached, len(stages) - 1), -1, -1):
                    target = self.lead_target(stages[index], windows)
                    if target is not None:
                        found = (index, target)
                        break
            except (GLib.Error, NotImplementedError):
                # A window went while it was read (a question answered):
                # read again, after the application answers.
                found = None
            if found is not None and (found[0] == reached or time.monotonic() > pressed_at + patience):
                index, (window, what) = found
                if window is None and what is None:
                    self.reopen()
                elif window is None:
                    self.press_tray(what, stages[index].split(" > ", 1)[1], way="the way to the page of the check")
                elif stages[index].startswith(PASS) and self.args.text:
                    # Each value that leads on in turn, confirmed with
                    # Return, until the way's next control comes.
                    count = passes.get(index, 0)
                    passes[index] = count + 1
                    value = self.args.text[count % len(self.args.text)]
                    typed = {"value": value, "finish": "Return"}
                    self.act(what, window, way="the way to the page of the check", given=typed)
                    self.led_window = window
                else:
                    self.act(what, window, way="the way to the page of the check")
                    self.led_window = window
                reached = index + 1
                pressed_at = time.monotonic()
                patience = LEAD_PATIENCE * (3 if stages[index].startswith(PASS) else 1)
                continue
            self.ping("waiting for the next control of the way")
            time.sleep(0.2)
        say("step %d: the way to the page of the check is taken; the crawl begins there" % self.steps)

    def walk_led_page(self):
        if not self.args.keyboard:
            return
        try:
            led = self.led_window
            if led is None or led not in self.windows() or self.is_modal(led):
                return
            # The way's last press may be taking the window to another page
            # (a wizard's next step) still: the page is walked once it has
            # gone there, or a few seconds later when it stays.
            pressed_on = (self.last_press or "").split(" > ", 1)[0]
            until = time.monotonic() + 3.0
            page = self.read(led)
            while page.key == pressed_on and time.monotonic() < until:
                self.ping("the way's last press")
                time.sleep(0.2)
                page = self.read(led)
            if page.controls and self.keyboard.is_new(page):
                self.keyboard.walk(page)
        except (GLib.Error, NotImplementedError):
            self.ping("after a changed tree")

    def led_here(self, windows, window):
        """The window the lead ended in while it has controls not pressed
        yet (none when a menu or a question is open there): the crawl
        stays there first. On a wizard only on the step the lead ended on:
        the steps the crawl goes on to are crawled as any page is."""
        led = self.led_window
        if led is None or window is None or self.role(window) in MENU_ROLES or self.is_modal(window):
            return None
        if led not in windows:
            self.led_window = None
            return None
        key = self.page_of.get(led)
        if key is not None and self.fresh.get(key, 1) == 0:
            self.led_window = None
            return None
        step = [m for m in self.markers_of.get(led, []) if STEP.match(m)]
        if self.led_step is not None and step != self.led_step:
            self.led_window = None
            return None
        return led

    # --- the run -----------------------------------------------------------

    def run(self):
        Atspi.set_timeout(self.args.hang_ms + 60000, 60000)
        pyatspi.Registry.registerEventListener(
            self.on_event, "object:state-changed", "object:selection-changed", "window:", "object:children-changed"
        )
        self.app = self.find_app(60)
        if self.app is None:
            say("the application did not appear in the accessibility tree")
            return 2
        say("seed %d, %d s, application %s (pid %d)" % (self.args.seed, self.args.seconds, self.app.name, self.args.pid))
        # Every letter the crawl may type has a key of its own, as on a
        # keyboard that has it: the same letters reach the program each run.
        typed = EDGE_TEXTS + list(self.args.text or []) + (self.replay.typed() if self.replay is not None else [])
        if self.screen.give_keys("".join(typed)):
            self.ping("the keyboard's new keys")
        self.watched_from = time.monotonic()
        end = time.monotonic() + self.args.seconds
        try:
            self.await_start()
            if self.replay is not None:
                self.follow_road()
            elif self.args.lead:
                # The budget is the crawl's, on the page the way leads to;
                # that page is walked with Tab before it begins too (on a busy
                # machine the walk alone may take what the budget holds).
                self.follow_lead()
                self.walk_led_page()
                end = time.monotonic() + self.args.seconds
            while time.monotonic() < end and self.replay is None:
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
        say("budget used up after %d steps, %d controls pressed" % (self.steps, len(self.pressed)))
        # Qt's accessibility bridge holds each key press back until the
        # registry has seen it, and loses those still held when the
        # application ends: the last keys are let through before the test
        # ends it.
        time.sleep(1.0)
        self.ping("the end of the crawl")
        # A stall that ended with that answer is written down a tick later.
        time.sleep(0.2)
        try:
            self.check_turns()
        except Finding as finding:
            say("FINDING after step %d: %s" % (self.steps, finding))
            self.report()
            return 1
        self.report()
        return 0

    def report(self):
        say("slowest turn of the event loop: %d ms (%s)" % self.slowest)
        for path in sorted(self.unnamed):
            say("unnamed " + path)
        self.road.close()
        say(self.reach())

    def reach(self):
        """What the crawl came to, its last line: the pages it read (a
        window, with the tab, camera or step it showed) and the distinct
        controls it pressed (the tray icon's presses among them). A crawl
        whose time went into a few slow steps reaches little."""
        pages = sorted(self.fresh)
        return "reached %d pages and %d distinct controls (pages: %s)" % (
            len(pages),
            len(self.pressed),
            " | ".join(pages),
        )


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
    # The file the program writes its event loop's stalls to
    # (NEVREL_LOOP_TURNS in its environment).
    parser.add_argument("--turns", default="")
    # The share of presses made through the control's accessible action (a
    # menu's items always with the pointer).
    parser.add_argument("--action-share", type=float, default=0.2)
    # Prints each new window's accessibility tree (for a look at what a
    # screen reader is given).
    parser.add_argument("--trees", action="store_true")
    # Controls whose key holds this text go first (to head for a window).
    parser.add_argument("--prefer", action="append", default=[])
    # The way to the page a check is about, taken before the budget begins.
    parser.add_argument("--lead", action="append", default=[])
    # The system tray's X window class: the application's icon in it is
    # pressed too.
    parser.add_argument("--tray", default="")
    # The password the keyring's unlock prompt is answered with.
    parser.add_argument("--keyring-password", default="")
    # Walks each window with Tab (and presses what tells no role).
    parser.add_argument("--keyboard", action="store_true")
    # A folder for the pictures before and after a Tab press that showed
    # no sign of the focus.
    parser.add_argument("--pictures", default="")
    # Where the road taken is recorded, and a recorded road to follow.
    parser.add_argument("--road-out", default="")
    parser.add_argument("--road", default="")
    args = parser.parse_args()
    crawler = None
    try:
        crawler = Crawler(args)
        return crawler.run()
    except Finding as finding:
        say("FINDING before the first step: %s" % finding)
        return 1
    except Exception:
        # An application that ended takes the ground from under the
        # crawler: that is the finding, not the crawler's error.
        if crawler is not None and not crawler.alive():
            say("FINDING after step %d: the application ended" % crawler.steps)
            crawler.report()
            return 1
        # The crawler's own fault, told apart from a finding.
        for line in traceback.format_exc().splitlines():
            say("crawler error: " + line)
        return 2


if __name__ == "__main__":
    sys.exit(main())
