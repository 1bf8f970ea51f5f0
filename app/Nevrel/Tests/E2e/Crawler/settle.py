# A press made as a person makes it: once the window is where it will stay,
# and with a look at whether it reached the control.
#
# A window still arriving (a popup sliding into its stack, a miniature
# growing, a window the X server does not show where the program put it
# yet) is not pressed yet: its place and the control's are read again, each
# time after a turn of the program's event loop and more than an animation
# frame later, until three readings agree.
#
# A button shows itself pressed while the pointer's button is held down over
# it (its accessible state says "pressed"). So the pointer's button is held
# down until it does; a button that does not, where the window held still
# all the while, did not get the press: something over it took it. A button
# greyed or busy meanwhile (a check it started runs) takes no press at all:
# that is no sign of anything over it.
#
# A control of the program's own (a segment, a tile, an item of a list)
# tells nothing of being down; one that tells it can be chosen and is not
# chosen yet is chosen by a click. So it is clicked and watched until it
# says it is chosen; one that does not, where the window held still and no
# question came up, did not get the click either.

import time

import pyatspi
from gi.repository import GLib

# Buttons of the toolkit: they tell that they are down while pressed. They
# are known by their actions (a press or a toggle, and taking the focus);
# controls of the program's own that only say they can be pressed tell
# nothing of being down.
DOWN_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
}
DOWN_ACTIONS = [{"press", "setfocus"}, {"toggle", "setfocus"}]

# Readings that must agree, time between them, and how long a window may
# take to come to rest.
AGREEING = 3
APART = 0.12
REST = 30.0
# Turns of the event loop the pointer's button is held down for at least,
# and for at most this long: a button that shows itself down ends the hold
# at once, so only a press that went elsewhere waits it out (a busy program
# may take a while to take the press from the X server).
HOLD_TURNS = 4
HOLD_SECONDS = 2.0
# How long a click may take to choose a control that can be chosen.
CHOOSE_SECONDS = 4.0


class Settle:
    def __init__(self, crawler):
        self.crawler = crawler
        # Whether the control of the last click took no press then, and what
        # told that a click did not reach its control.
        self.greyed = False
        self.missed = ""
        # Whether the window moved during the last hold, the press not taken:
        # the press went where the control was.
        self.moved = False
        # Per window: where it was when it was last seen at rest.
        self.rested = {}

    def reading(self, window, node):
        # Where the program puts the window and the control, and whether the
        # X server shows a window of the program's in that place yet.
        box = self.crawler.extents(window)
        return box, self.crawler.extents(node), box is not None and self.crawler.x_window_of(window) is not None

    def wait(self, window, node):
        """Waits until the window and the control hold still. Returns whether
        they did (a window that never does is pressed as it is)."""
        first = self.reading(window, node)
        # A window seen at rest before, in the same place, needs one more
        # reading only.
        needed = 2 if first[0] is not None and self.rested.get(window) == first[0] else AGREEING
        readings = [first]
        end = time.monotonic() + REST
        while True:
            if readings[-1][1] is None:
                return False
            if len(readings) >= needed and all(r == readings[-1] for r in readings[-needed:]):
                self.rested[window] = readings[-1][0]
                return True
            if time.monotonic() > end:
                return False
            self.crawler.ping("a window coming to rest")
            time.sleep(APART)
            readings.append(self.reading(window, node))

    @staticmethod
    def shows_down(node):
        try:
            if node.getRole() not in DOWN_ROLES:
                return False
            action = node.queryAction()
            names = {action.getName(index).lower() for index in range(action.nActions)}
        except (NotImplementedError, GLib.Error):
            return False
        return names in DOWN_ACTIONS

    @staticmethod
    def takes_input(node):
        """Whether the control takes a press now: enabled and not busy. None
        when it is gone (the press changed the page)."""
        try:
            states = node.getState()
            if states.contains(pyatspi.STATE_DEFUNCT):
                return None
            return (
                states.contains(pyatspi.STATE_ENABLED)
                and states.contains(pyatspi.STATE_SENSITIVE)
                and not states.contains(pyatspi.STATE_BUSY)
            )
        except GLib.Error:
            return None

    @staticmethod
    def unchosen(node):
        """Whether the control tells it can be chosen and is not chosen now;
        None when it is gone or no longer shows (a menu that closed)."""
        try:
            states = node.getState()
            if states.contains(pyatspi.STATE_DEFUNCT) or not states.contains(pyatspi.STATE_SHOWING):
                return None
            return states.contains(pyatspi.STATE_SELECTABLE) and not states.contains(pyatspi.STATE_SELECTED)
        except GLib.Error:
            return None

    def click_to_choose(self, window, node, at):
        """Clicks a control that is not chosen yet and watches it be chosen.
        False when it stayed unchosen, took input all the while, stayed where
        the click went and no question came up."""
        screen = self.crawler.screen
        before = self.reading(window, node)
        for _ in range(2):
            screen.click(at[0], at[1])
            began = time.monotonic()
            turns = 0
            while turns < HOLD_TURNS or time.monotonic() < began + CHOOSE_SECONDS:
                self.crawler.ping("a click choosing a control")
                turns += 1
                if self.unchosen(node) is not True:
                    return True
                if self.takes_input(node) is False:
                    self.greyed = True
                    return True
            if self.reading(window, node) != before or self.crawler.under_question(window):
                return True
            if self.unchosen(node) is not True:
                return True
        self.missed = "it did not become chosen"
        return False

    @staticmethod
    def looks(node):
        """Whether the control says it is down and whether it takes a press;
        None when it is gone or no longer shows (a wizard step that gave way
        to the next while the crawler still read the one before)."""
        try:
            states = node.getState()
            if states.contains(pyatspi.STATE_DEFUNCT) or not states.contains(pyatspi.STATE_SHOWING):
                return None
            return states.contains(pyatspi.STATE_PRESSED), (
                states.contains(pyatspi.STATE_ENABLED)
                and states.contains(pyatspi.STATE_SENSITIVE)
                and not states.contains(pyatspi.STATE_BUSY)
            )
        except GLib.Error:
            return None

    def click(self, window, node, at, button=1):
        """Clicks at `at`. Returns False when the control is a button that
        shows itself down while pressed, did not, took presses all the
        while and stayed where the click went: the click did not reach it;
        so when it is a control that can be chosen and the click did not
        choose it (`missed` tells which).
        A control greyed or busy (now or during the hold) is clicked as it
        is: it takes no press, which tells nothing of what lies over it
        (`greyed` tells)."""
        screen = self.crawler.screen
        self.greyed = False
        self.moved = False
        self.missed = "it never showed itself pressed"
        if button != 1 or not self.shows_down(node):
            if button == 1 and self.unchosen(node) and self.takes_input(node):
                return self.click_to_choose(window, node, at)
            screen.click(at[0], at[1], button)
            return True
        first = self.looks(node)
        if first is None or first[0] or not first[1]:
            self.greyed = first is not None and not first[1]
            screen.click(at[0], at[1], button)
            return True
        return self.held(window, node, at)

    def held(self, window, node, at):
        """Holds the pointer's button down at `at` until the control shows
        itself down, and lets it go there (one click either way). Returns
        False when it did not, took presses all the while and its window
        stayed where the press went: the press did not reach it. A control
        that turns greyed or busy meanwhile took no press (`greyed` tells)."""
        screen = self.crawler.screen
        self.moved = False
        before = self.reading(window, node)
        # Twice before it counts: the first hold may have been taken by
        # something that only passed over the control.
        for _ in range(2):
            screen.move(*at)
            screen.button(1, True)
            reached = False
            try:
                began = time.monotonic()
                turns = 0
                while turns < HOLD_TURNS or time.monotonic() < began + HOLD_SECONDS:
                    self.crawler.ping("holding the pointer's button")
                    turns += 1
                    now = self.looks(node)
                    if now is None or now[0]:
                        reached = True
                        break
                    if not now[1]:
                        self.greyed = True
                        break
            finally:
                screen.button(1, False)
            # A window that moved after all is no finding: the press went
            # where the control was.
            if reached or self.greyed or self.looks(node) is None:
                return True
            if self.reading(window, node) != before:
                self.moved = True
                return True
            if self.takes_input(node) is False:
                self.greyed = True
                return True
        return False
