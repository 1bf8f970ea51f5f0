# The keyboard walk of a window: Tab through it once, as a person who uses
# no mouse does. Each control a mouse can use must be reached, and each must
# show that it holds the focus (its picture changes where it is). A row of
# buttons that is one Tab stop (a tab bar, a radio group: the arrow keys
# move within it) is walked as such a person walks it: from the stop Tab
# reached, the arrows go to the other members. Then the leaves that tell
# nothing of themselves are pressed with the pointer, and one that changes
# is a control too, unless it is a part of a Tab stop (a badge in a row the
# click selects). What is wrong is a finding of the crawl it belongs to.
# A walk whose keys did not arrive (Tab moved the focus nowhere: the keys
# went to another window, or no event told where the focus went) is no
# fault of the page: it is walked again when it is met again after another
# step, and when its keys do not arrive then either, the log
# says so and nothing of it is judged.

import time
from collections import namedtuple

import pyatspi
from gi.repository import GLib

from crawllog import say
from keys import steady
from roles import CONTAINER_ROLES, GROUP_STOP_ROLES, MENU_ITEM_ROLES, PRESS_ROLES, TEXT_ROLES, VALUE_ROLES
from xscreen import overlap

# How long a control that took the focus may take to show it.
RING_PAINT_SECONDS = 3.0
# How long a window may take to become active when it is asked to.
ACTIVATE_SECONDS = 3.0
# How often a page whose walk told nothing (its window took no keyboard, its
# keys did not arrive, it was built anew meanwhile) is walked again, after
# another step: what held the keyboard a moment may have let it go then.
WALKS_AGAIN = 1
# How long a key may take to move the focus before it counts as staying,
# and how much longer the event that tells where it went may take once the
# control that held it no longer does (a busy bus carries it late).
FOCUS_MOVE_SECONDS = 0.8
FOCUS_EVENT_SECONDS = 3.0
# Turns of the program's event loop a press may take to show.
SETTLE_LOOKS = 6

# The arrows a keyboard user tries in a group, each with the one that goes
# back.
ARROWS = (("Right", "Left"), ("Down", "Up"), ("Left", "Right"), ("Up", "Down"))

# A group that is one Tab stop: the stop Tab reached, its parent, and the
# shapes (role, name, place) the two are known by when they are built anew.
Group = namedtuple("Group", "stop parent parent_shape stop_shape")


class KeyboardWalk:
    def __init__(self, crawler):
        self.crawler = crawler
        # Pages walked, and the controls of those of each window; per page
        # walked, the folded sections that were open when it was walked
        # (and before its last walk).
        self.walked = {}
        self.walked_keys = set()
        self.opened_at_walk = {}
        self.opened_before = {}
        # Controls the arrows reached from their group's stop, by window and
        # what they show: the same control on another page of the window
        # (the tab bar on every tab) is not walked to again.
        self.arrow_reached = set()
        # Pages whose walk told nothing: how often, and the step of the last.
        self.refused = {}
        self.refused_at = {}
        self.pictures = 0
        # The window the walk is in.
        self.walking = None

    def takes_keyboard(self, window):
        # Activated as a person does by clicking on it; a window that never
        # becomes active (a popup, a panel) takes no typing.
        mine = self.crawler.x_window_of(window)
        if mine is None:
            return False
        # A busy program (the sanitizers, a loaded machine) may take some
        # time to become active: a few turns of its loop and some seconds,
        # asked once more halfway.
        self.crawler.xdotool("windowactivate", str(mine))
        until = time.monotonic() + ACTIVATE_SECONDS
        again = time.monotonic() + ACTIVATE_SECONDS / 2
        looks = 0
        while looks < 5 or time.monotonic() < until:
            looks += 1
            self.crawler.ping("activating a window")
            try:
                if window.getState().contains(pyatspi.STATE_ACTIVE):
                    return True
            except GLib.Error:
                return False
            if again is not None and time.monotonic() > again:
                again = None
                self.crawler.xdotool("windowactivate", str(mine))
            time.sleep(0.05)
        return False

    def focused_node(self):
        self.crawler.pump()
        node = self.crawler.focused
        try:
            if node is None or not node.getState().contains(pyatspi.STATE_FOCUSED):
                return None
        except GLib.Error:
            return None
        return node

    def is_new(self, page):
        # A page is walked once; one whose controls are those of a page of
        # the same window walked before (another camera's page) is not
        # walked again. A page walked before one of its folded sections
        # opened ("Erweitert") is walked again once it is open: what the
        # section shows is met by Tab only then.
        if self.refused_at.get(page.key) == self.crawler.steps:
            # Its walk told nothing at the last step: another comes first.
            return False
        shape = {(c.kind, c.shown) for c in page.controls if not c.chooser} | {c.shown for c in page.surfaces}
        opened = self.open_sections(page)
        walked = self.walked.get(page.window_name, [])
        if page.key in self.walked_keys:
            if opened <= self.opened_at_walk.get(page.key, set()):
                return False
        elif any(shape <= other for other in walked):
            return False
        self.walked.setdefault(page.window_name, []).append(shape)
        self.walked_keys.add(page.key)
        self.opened_before[page.key] = self.opened_at_walk.get(page.key)
        self.opened_at_walk[page.key] = self.opened_at_walk.get(page.key, set()) | opened
        return True

    @staticmethod
    def open_sections(page):
        # The folded sections of the page that are open now.
        found = set()
        for control in page.controls:
            try:
                if control.node.description == "aufgeklappt":
                    found.add(control.key)
            except GLib.Error:
                continue
        return found

    def forget(self, page):
        # As if the page had never been walked (this time).
        before = self.opened_before.pop(page.key, None)
        if before is None:
            self.walked_keys.discard(page.key)
            self.opened_at_walk.pop(page.key, None)
        else:
            self.opened_at_walk[page.key] = before
        shapes = self.walked.get(page.window_name, [])
        if shapes:
            shapes.pop()

    def put_off(self, page):
        # The walk of `page` told nothing: it is walked again after another
        # step, unless it was put off as often as that already. True when it
        # will be walked again.
        count = self.refused.get(page.key, 0) + 1
        self.refused[page.key] = count
        if count > WALKS_AGAIN:
            return False
        self.refused_at[page.key] = self.crawler.steps
        self.forget(page)
        return True

    def walk(self, page):
        """Tab through the window once: each control a mouse can use is
        reached, and each shows that it holds the focus (its picture
        changes). Members of a group that is one Tab stop are reached with
        the arrows from that stop. Then the leaves that tell nothing of
        themselves are pressed with the pointer: one that changes is a
        control too, unless it lies in a Tab stop that was reached."""
        window = page.window
        self.walking = window
        self.crawler.steps += 1
        self.crawler.road.write(self.crawler.steps, {"do": "walk", "page": page.key})
        say("step %d: keyboard walk of %s" % (self.crawler.steps, page.key))
        if not self.takes_keyboard(window):
            say("step %d: %s takes no keyboard focus" % (self.crawler.steps, page.key))
            # Another window may have held the keyboard just then: the page
            # is walked when it is met again.
            self.put_off(page)
            return
        box = self.crawler.extents(window)
        # Where the focus is before the first Tab: the walk ends when it
        # comes back there.
        reached = []
        before = self.focused_control(page)
        if before is not None:
            reached.append(before)
        picture = self.crawler.screen.grab(*box)
        last_ring = None
        # Whether where the focus was before the first Tab is unknown: a ring
        # it showed there stays in the picture until the picture is taken
        # anew, and would hide the ring that control shows when Tab comes
        # back to it. So is where it was when the focus moved while the
        # picture was taken (a window that gives a control the focus a
        # moment after it shows).
        then = self.focused_control(page)
        start_unknown = before is None or then is None or not self.crawler.same(before, then)
        still = 0
        moves = 0
        limit = min(2 * len(page.controls) + len(page.surfaces) + 10, 150)
        current = reached[0] if reached else None
        for _ in range(limit):
            # Where the control that holds the focus now lies: its ring goes
            # when Tab moves on, which is no sign of the next one's.
            held = self.crawler.extents(current) if current is not None else None
            node = self.press_key_for_focus("Tab", current)
            if node is None:
                # A field that takes Tab as its own: Ctrl+Tab leaves it.
                still += 1
                if still > 2:
                    break
                node = self.press_key_for_focus("ctrl+Tab", current)
                if node is None:
                    continue
            still = 0
            moves += 1
            current = node
            if reached and not self.alive(reached[0]):
                # The window built its controls anew: judged below.
                break
            if any(self.crawler.same(node, r) for r in reached):
                if self.crawler.same(node, reached[0]):
                    break
                continue
            reached.append(node)
            if self.crawler.args.trees:
                say("step %d: Tab reaches %s" % (self.crawler.steps, self.key_in(page, node)))
            spot = self.crawler.extents(node)
            if picture is None or not self.has_size(spot):
                picture = self.crawler.screen.grab(*box)
                last_ring = None
                continue
            # Where the focus was before the first Tab is unknown when the
            # focus came while the walk began (a window that gives its first
            # control the focus a moment after it shows): the picture may
            # already hold the ring of the control Tab now reaches, so no
            # change there tells nothing.
            after = self.check_ring(page, node, spot, picture, report=not start_unknown, held=held)
            if start_unknown:
                # The focus has left wherever it was: the whole window again,
                # with the ring of the control that now holds it. Where the
                # focus came by itself (the window gave it) and the Tab took
                # it on meanwhile, the picture holds the next control's ring:
                # the start stays unknown one control longer.
                again = self.crawler.screen.grab(*box)
                start_unknown = not self.holds_focus(node)
                if again is not None:
                    picture = again
                    last_ring = self.ring_box(spot)
                    continue
            # Only the parts that changed are taken into the picture again:
            # around the control that took the focus, and around the one
            # that had it.
            if last_ring is not None:
                picture.patch(self.crawler.screen.grab(*last_ring))
            picture.patch(after)
            last_ring = self.ring_box(spot)
        if any(not self.alive(c.node) for c in page.controls) and self.crawler.label(window) == page.window_name:
            # The window built its controls anew while Tab went through them
            # (the status panel as events come in): what Tab reached of the
            # old ones and what it did not tells nothing. The page is walked
            # when it is met again.
            say("step %d: %s was built anew during the walk" % (self.crawler.steps, page.key))
            self.put_off(page)
            return
        if moves == 0 and len(page.controls) > 1:
            # Tab moved the focus nowhere: the keys went to another window
            # (one that held the keyboard a moment longer on a busy machine),
            # or no event told where the focus went. That is no fault of the
            # page: it is walked when it is met again; when the keys do not
            # arrive then either, what Tab did not reach is not judged.
            if self.put_off(page):
                say("step %d: Tab moves the focus nowhere in %s" % (self.crawler.steps, page.key))
            else:
                say(
                    "step %d: Tab moves the focus nowhere in %s again: its keys did not arrive, so what Tab did not "
                    "reach there is not judged" % (self.crawler.steps, page.key)
                )
            return
        if self.crawler.unlock_prompt_up():
            # The keyring's unlock prompt (another program's, asked for by
            # an earlier press) came up during the walk and took the keys:
            # what Tab did not reach tells nothing. The page is walked when
            # it is met again.
            say("step %d: the keyring's unlock prompt came up during the walk" % self.crawler.steps)
            self.put_off(page)
            return
        # What Tab reached, by key: a page built anew (a tab left and chosen
        # again) has other nodes for the same controls.
        reached_keys = {self.node_key(page, r) for r in reached}
        done = {
            c.key for c in page.controls if c.key in reached_keys or any(self.related(c.node, r) for r in reached)
        }
        missing = [
            c
            for c in page.controls
            if c.key not in done
            and not (c.kind == "press" and self.crawler.role(c.node) in MENU_ITEM_ROLES)
            and (self.window_id(window), c.shown) not in self.arrow_reached
        ]
        done |= {c.key for c in page.controls if (self.window_id(window), c.shown) in self.arrow_reached}
        if missing:
            found = self.walk_groups(page, reached, missing)
            done |= found
            reached_keys |= found
            if any(not self.alive(c.node) for c in page.controls) and self.crawler.label(window) == page.window_name:
                # The page built anew under the arrows is read again; one the
                # arrows left on another choice is another page, walked in
                # its turn.
                again = self.crawler.read(window)
                if again.key == page.key:
                    page = again
        for control in page.controls:
            if control.kind == "press" and self.crawler.role(control.node) in MENU_ITEM_ROLES:
                continue
            if control.key not in done:
                self.crawler.find(control.key, "is a control a mouse can use that Tab never reaches", window)
        # What lies over a control or under it belongs to it.
        boxes = [b for b in (self.crawler.extents(c.node) for c in page.controls) if b is not None]
        for surface in page.surfaces:
            # A press that took the window to another page ends the look.
            if self.crawler.label(window) != page.window_name:
                break
            box = self.crawler.extents(surface.node)
            if box is None or any(overlap(box, other) for other in boxes):
                continue
            if surface.key in reached_keys or self.part_of_stop(page, surface.node, reached_keys):
                continue
            if self.reacts_to_pointer(surface.node, window):
                self.crawler.find(
                    surface.key,
                    "is a control a mouse can use (a press changes it) that Tab never reaches and that tells no role",
                    window,
                )

    @staticmethod
    def ring_box(spot):
        return (spot[0] - 6, spot[1] - 6, spot[2] + 12, spot[3] + 12)

    @staticmethod
    def outside(box, cut):
        """The parts of rectangle `box` outside rectangle `cut` (at most
        four rectangles)."""
        if cut is None or not overlap(box, cut):
            return [box]
        left, top, right, bottom = box[0], box[1], box[0] + box[2], box[1] + box[3]
        cut_left, cut_top = max(left, cut[0]), max(top, cut[1])
        cut_right, cut_bottom = min(right, cut[0] + cut[2]), min(bottom, cut[1] + cut[3])
        parts = [
            (left, top, right - left, cut_top - top),
            (left, cut_bottom, right - left, bottom - cut_bottom),
            (left, cut_top, cut_left - left, cut_bottom - cut_top),
            (cut_right, cut_top, right - cut_right, cut_bottom - cut_top),
        ]
        return [p for p in parts if p[2] > 0 and p[3] > 0]

    def shows_sign(self, picture, after, spot, held):
        """Whether the picture changed where the control lies: on the
        control itself or in the margin its ring takes. Where the ring of the
        control that held the focus before lay (a neighbour a few pixels
        away), a change is that ring going, no sign of this control's."""
        if picture.differs_within(after, *spot):
            return True
        ring = self.ring_box(spot)
        # A control whose ring lies wholly where the other ring lay (inside
        # a drop zone's box) has no place of its own to show it: the ring
        # box as a whole then.
        parts = self.outside(ring, self.ring_box(held) if held is not None else None) or [ring]
        return any(picture.differs_within(after, *part) for part in parts)

    @staticmethod
    def has_size(spot):
        # A node without a size (one its window took away as the focus came
        # to it) shows nothing.
        return spot is not None and spot[2] > 0 and spot[3] > 0

    def still_holds(self, window, node, spot):
        """Whether `node` still holds the focus where it was, in its window
        that is still the active one: a window that is not shows no ring, and
        a page built anew meanwhile (a row that came up) shows it on another
        node, so a missing sign tells nothing then."""
        try:
            states = node.getState()
            if states.contains(pyatspi.STATE_DEFUNCT) or not states.contains(pyatspi.STATE_FOCUSED):
                return False
            if not window.getState().contains(pyatspi.STATE_ACTIVE):
                return False
        except GLib.Error:
            return False
        return self.crawler.extents(node) == spot

    def check_ring(self, page, node, spot, picture, report=True, held=None):
        """Whether the picture around `node`, which just took the focus,
        changed from `picture` (not counting where the ring of the control
        that held the focus before, at `held`, lay); a finding when it did
        not. The focus is drawn when the program paints next: a few turns of
        its event loop. Returns the picture taken around it."""
        ring = self.ring_box(spot)
        window = page.window
        after = None
        # A busy program (the sanitizers, a loaded machine) may take more
        # turns to paint: it is given a few seconds of turns before the
        # missing sign counts, and the look ends at the first change.
        until = time.monotonic() + RING_PAINT_SECONDS
        turns = 0
        while turns < 6 or time.monotonic() < until:
            turns += 1
            self.crawler.ping("painting the focus")
            after = self.crawler.screen.grab(*ring)
            if after is not None and self.shows_sign(picture, after, spot, held):
                break
        # A control built anew meanwhile (its window's controls went) was
        # painted anew: the picture tells nothing of its ring.
        rebuilt = any(not self.alive(c.node) for c in page.controls)
        unseen = after is not None and not self.shows_sign(picture, after, spot, held)
        if report and unseen and not rebuilt and self.still_holds(window, node, spot) and self.in_front(window, spot):
            self.crawler.find(self.key_in(page, node), "holds the focus without a visible sign of it", window)
            if self.crawler.args.pictures:
                self.pictures += 1
                name = "%s/ring-%d-%d" % (self.crawler.args.pictures, self.crawler.steps, self.pictures)
                picture.save(name + "-before.ppm", *ring)
                after.save(name + "-after.ppm", *ring)
        return after

    # --- groups that are one Tab stop -------------------------------------

    def walk_groups(self, page, reached, missing):
        """The controls of `missing` the arrow keys reach from a stop Tab
        reached among them (its siblings, or the items of a list it is): the
        keys of those reached. Each group is left as it was found: the
        arrows go back to its stop (a tab bar shows its page again)."""
        found = set()
        window = page.window
        groups = []
        for stop in reached:
            if not self.alive(stop) or self.crawler.role(stop) not in GROUP_STOP_ROLES:
                continue
            group = self.group_of(stop)
            members = [c for c in missing if self.in_group(c.node, group)]
            if members:
                groups.append((self.node_key(page, stop), group, members))
        for stop_key, group, members in groups:
            wanted = {c.key for c in members} - found
            if not wanted:
                continue
            if self.crawler.label(window) != page.window_name:
                break
            # A page built anew since (a tab chosen and chosen back): its
            # stop is the one of the same key now.
            if not self.alive(group.stop):
                page = self.crawler.read(window)
                stop = next((c.node for c in page.controls if c.key == stop_key), None)
                if stop is None:
                    continue
                group = self.group_of(stop)
            if not self.focus_on(group, len(reached) + 10):
                say("step %d: Tab does not come back to %s" % (self.crawler.steps, stop_key))
                continue
            for arrow, back in self.arrow_order(group.stop, members):
                if not wanted:
                    break
                moves, keys = self.arrow_along(page, group, arrow, wanted)
                found |= keys
                wanted -= keys
                self.arrow_reached |= {(self.window_id(window), c.shown) for c in members if c.key in keys}
                if moves and not self.arrow_back(group, back, moves, len(reached) + 10):
                    say("step %d: the arrows do not go back to %s" % (self.crawler.steps, stop_key))
                    break
        return found

    def signature(self, node):
        # What a node is known by when it is built anew: its role and its
        # name, and where it lies when it has no name (a part of the page
        # built anew may lie elsewhere, below a part that grew).
        try:
            if node is None:
                return None
            if node.name:
                return (node.getRole(), node.name)
            return (node.getRole(), node.name, self.crawler.extents(node))
        except GLib.Error:
            return None

    def group_of(self, stop):
        """A group's stop and what the group is known by: the stop's parent,
        also when a choice in the group builds that part of the page anew
        and hands the focus to the new one (a kind of announcement that
        changes the editor it heads)."""
        try:
            parent = stop.parent
        except GLib.Error:
            parent = None
        return Group(stop, parent, self.signature(parent), self.signature(stop))

    def in_group(self, node, group):
        # A sibling of the stop, or an item of the list the stop is.
        try:
            parent = node.parent
        except GLib.Error:
            return False
        if self.crawler.same(parent, group.parent) or self.crawler.same(parent, group.stop):
            return True
        shape = self.signature(parent)
        return shape is not None and shape in (group.parent_shape, group.stop_shape)

    def is_stop(self, node, group):
        # The stop, or the one built anew in its place.
        if node is None:
            return False
        if self.crawler.same(node, group.stop):
            return True
        return (
            not self.alive(group.stop) and self.signature(node) == group.stop_shape and self.in_group(node, group)
        )

    def arrow_order(self, stop, members):
        # Towards the members first: right and down when they lie after the
        # stop, left and up when before it.
        at = self.crawler.extents(stop)
        before = False
        for member in members:
            box = self.crawler.extents(member.node)
            if at is not None and box is not None and (box[0] < at[0] or box[1] < at[1]):
                before = True
        return ARROWS[2:] + ARROWS[:2] if before else ARROWS

    def arrow_along(self, page, group, arrow, wanted):
        """Presses `arrow` while it takes the focus to a member of the
        stop's group not met yet. Returns how often the focus moved and the
        keys of the wanted controls it met."""
        window = page.window
        moves = 0
        keys = set()
        met = [self.signature(group.stop)]
        current = self.focused_node() or group.stop
        for _ in range(40):
            box = self.crawler.extents(window)
            picture = self.crawler.screen.grab(*box) if box is not None else None
            held = self.crawler.extents(current)
            node = self.press_key_for_focus(arrow, current)
            if node is None:
                break
            moves += 1
            current = node
            shape = self.signature(node)
            if not self.in_group(node, group) or shape in met:
                break
            met.append(shape)
            key = self.node_key(page, node)
            say("step %d: %s reaches %s" % (self.crawler.steps, arrow, key))
            spot = self.crawler.extents(node)
            if picture is not None and self.has_size(spot):
                self.check_ring(page, node, spot, picture, held=held)
            if key in wanted:
                keys.add(key)
                if not wanted - keys:
                    break
        return moves, keys

    def arrow_back(self, group, back, moves, limit):
        # The way the arrows came, else round with Tab.
        current = self.crawler.focused
        for _ in range(moves):
            node = self.press_key_for_focus(back, current)
            if node is None:
                break
            current = node
        if self.is_stop(self.focused_node(), group):
            return True
        return self.focus_on(group, limit)

    def focus_on(self, group, limit):
        """Tab until the group's stop holds the focus: at most once round
        the window and `limit` times."""
        current = self.focused_node()
        seen = []
        for _ in range(limit):
            if self.is_stop(current, group):
                return True
            moved = self.press_key_for_focus("Tab", current)
            if moved is None or any(self.crawler.same(moved, s) for s in seen):
                return False
            seen.append(moved)
            current = moved
        return self.is_stop(current, group)

    def part_of_stop(self, page, node, reached_keys):
        """Whether the nearest ancestor of `node` that takes the focus (a row
        the click selects) was reached: a press on its part is a press on
        it. A scroll area or the window is no such ancestor."""
        current = node
        for _ in range(40):
            try:
                current = current.parent
                if current is None or self.crawler.same(current, page.window):
                    return False
                role = current.getRole()
                if role == pyatspi.ROLE_APPLICATION:
                    return False
                if not current.getState().contains(pyatspi.STATE_FOCUSABLE):
                    continue
            except GLib.Error:
                return False
            if role in CONTAINER_ROLES:
                return False
            return self.node_key(page, current) in reached_keys
        return False

    @staticmethod
    def window_id(window):
        try:
            return (window.get_bus_name(), window.path)
        except (AttributeError, GLib.Error):
            return id(window)

    @staticmethod
    def holds_focus(node):
        try:
            return node.getState().contains(pyatspi.STATE_FOCUSED)
        except GLib.Error:
            return False

    def focused_control(self, page):
        """The control of `page` that holds the focus now, or None."""
        for control in page.controls:
            if self.holds_focus(control.node):
                return control.node
        return None

    def alive(self, node):
        try:
            return node is not None and not node.getState().contains(pyatspi.STATE_DEFUNCT)
        except GLib.Error:
            return False

    def press_key_for_focus(self, key, current):
        """Presses `key` and waits (while the program answers) for the focus
        to move: the node that holds it then, or None when it stays."""
        self.crawler.xdotool("key", key)
        # A few turns of its event loop, and some time besides: a key that
        # builds a page (a tab chosen with the arrows) may tell of the focus
        # only once the page is there.
        until = time.monotonic() + FOCUS_MOVE_SECONDS
        late = False
        looks = 0
        while looks < 10 or time.monotonic() < until:
            looks += 1
            self.crawler.ping(key)
            node = self.focused_node()
            if node is not None and not self.crawler.same(node, current):
                return node
            if not late and time.monotonic() >= until and self.focus_left(current):
                # The key moved the focus within its window, and the event
                # that tells where is still on its way.
                late = True
                until = time.monotonic() + FOCUS_EVENT_SECONDS
        return None

    def focus_left(self, node):
        """Whether `node`, which held the focus, is still there but no
        longer holds it, while the window walked is still the active one. A
        node the window built anew is gone: where the focus went then tells
        the walk nothing."""
        try:
            if node is None or self.walking is None:
                return False
            states = node.getState()
            return (
                not states.contains(pyatspi.STATE_DEFUNCT)
                and not states.contains(pyatspi.STATE_FOCUSED)
                and self.walking.getState().contains(pyatspi.STATE_ACTIVE)
            )
        except GLib.Error:
            return False

    def node_key(self, page, node):
        """The key of a control or surface of `page`; another node (a list, a
        row, a scroll area) is named by its role, its name and its size."""
        for control in page.controls + page.surfaces:
            if self.crawler.same(control.node, node):
                return control.key
        try:
            role = node.getRoleName()
            # A control the page built anew since it was read (a row of the
            # status panel) is known by what it is, as the reading knows it.
            if node.name and node.getRole() in PRESS_ROLES | TEXT_ROLES | VALUE_ROLES:
                return "%s > %s:%s" % (page.key, role, steady(node.name))
        except GLib.Error:
            role = "?"
        box = self.crawler.extents(node) or (0, 0, 0, 0)
        return "%s > %s%s (%dx%d)" % (
            page.key,
            role,
            ":" + steady(self.crawler.label(node)) if self.crawler.label(node) else "",
            box[2],
            box[3],
        )

    def key_in(self, page, node):
        for control in page.controls:
            if self.crawler.same(control.node, node) and control.chooser:
                return control.key + " (chooses a page)"
        return self.node_key(page, node)

    def related(self, node, reached):
        # Tab reached the control itself or a part of it (a combo box's
        # field).
        return self.crawler.holds(node, reached)

    def reacts_to_pointer(self, node, window):
        # A press at its left quarter, then one at its right quarter: a
        # control drawn in parts (a segmented control) shows another
        # choice. What the first press changes besides (a focus ring that
        # goes) is not counted; neither is a picture that moves by itself.
        box = self.crawler.extents(node)
        if box is None or not (16 <= box[2] <= 480 and 12 <= box[3] <= 64):
            return False
        if not self.in_front(window, box):
            return False
        self.crawler.screen.click(box[0] + box[2] // 4, box[1] + box[3] // 2)
        self.crawler.ping("pressing a surface")
        self.crawler.ping("pressing a surface")
        # A busy program may still be painting the first press (a colour
        # scheme chosen repaints every window): the picture is looked at
        # until two looks agree, for a few turns of its event loop and some
        # seconds at most; one that keeps moving moves by itself.
        first = self.crawler.screen.grab(*box)
        until = time.monotonic() + RING_PAINT_SECONDS
        looks = 0
        while True:
            looks += 1
            self.crawler.ping("looking at a surface")
            still = self.crawler.screen.grab(*box)
            if first is None or still is None:
                return False
            if not first.differs_within(still, *box):
                break
            first = still
            if looks >= SETTLE_LOOKS and time.monotonic() > until:
                return False
        self.crawler.screen.click(box[0] + box[2] * 3 // 4, box[1] + box[3] // 2)
        # The second press may take as long to show as a focus ring does.
        until = time.monotonic() + RING_PAINT_SECONDS
        looks = 0
        while looks < SETTLE_LOOKS or time.monotonic() < until:
            looks += 1
            self.crawler.ping("pressing a surface")
            after = self.crawler.screen.grab(*box)
            if after is not None and after.differs_within(first, *box):
                # Its own change, not a window that came over it.
                return self.in_front(window, box)
        return False

    def in_front(self, window, box):
        """Whether `window` takes the pointer at the middle of `box` (no other
        window lies over it there)."""
        mine = self.crawler.x_window_of(window)
        if mine is None:
            return False
        self.crawler.screen.move(box[0] + box[2] // 2, box[1] + box[3] // 2)
        return self.crawler.screen.window_at_pointer() == mine
