# The keyboard walk of a window: Tab through it once, as a person who uses
# no mouse does. Each control a mouse can use must be reached, and each must
# show that it holds the focus (its picture changes where it is); then the
# leaves that tell nothing of themselves are pressed with the pointer, and
# one that changes is a control too. What is wrong is a finding of the
# crawl it belongs to.

import pyatspi
from gi.repository import GLib

from crawllog import say
from roles import MENU_ITEM_ROLES
from xscreen import overlap


class KeyboardWalk:
    def __init__(self, crawler):
        self.crawler = crawler
        # Pages walked, and the controls of those of each window.
        self.walked = {}
        self.walked_keys = set()

    def takes_keyboard(self, window):
        # Activated as a person does by clicking on it; a window that never
        # becomes active (a popup, a panel) takes no typing.
        mine = self.crawler.x_window_of(window)
        if mine is None:
            return False
        self.crawler.xdotool("windowactivate", str(mine))
        for _ in range(5):
            self.crawler.ping("activating a window")
            try:
                if window.getState().contains(pyatspi.STATE_ACTIVE):
                    return True
            except GLib.Error:
                return False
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
        # walked again.
        shape = {(c.kind, c.shown) for c in page.controls if not c.chooser} | {c.shown for c in page.surfaces}
        walked = self.walked.get(page.window_name, [])
        if page.key in self.walked_keys or any(shape <= other for other in walked):
            return False
        self.walked.setdefault(page.window_name, []).append(shape)
        self.walked_keys.add(page.key)
        return True

    def walk(self, page):
        """Tab through the window once: each control a mouse can use is
        reached, and each shows that it holds the focus (its picture
        changes). Then the leaves that tell nothing of themselves are
        pressed with the pointer: one that changes is a control too."""
        window = page.window
        self.crawler.steps += 1
        self.crawler.road.write(self.crawler.steps, {"do": "walk", "page": page.key})
        say("step %d: keyboard walk of %s" % (self.crawler.steps, page.key))
        if not self.takes_keyboard(window):
            say("step %d: %s takes no keyboard focus" % (self.crawler.steps, page.key))
            return
        box = self.crawler.extents(window)
        # Where the focus is before the first Tab: the walk ends when it
        # comes back there.
        reached = []
        for control in page.controls:
            try:
                if control.node.getState().contains(pyatspi.STATE_FOCUSED):
                    reached.append(control.node)
                    break
            except GLib.Error:
                continue
        picture = self.crawler.screen.grab(*box)
        last_ring = None
        still = 0
        limit = min(2 * len(page.controls) + len(page.surfaces) + 10, 150)
        current = reached[0] if reached else None
        for _ in range(limit):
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
            current = node
            if any(self.crawler.same(node, r) for r in reached):
                if self.crawler.same(node, reached[0]):
                    break
                continue
            reached.append(node)
            if self.crawler.args.trees:
                say("step %d: Tab reaches %s" % (self.crawler.steps, self.key_in(page, node)))
            spot = self.crawler.extents(node)
            if picture is None or spot is None:
                picture = self.crawler.screen.grab(*box)
                last_ring = None
                continue
            ring = (spot[0] - 6, spot[1] - 6, spot[2] + 12, spot[3] + 12)
            # The focus is drawn when the program paints next: a few turns
            # of its event loop. Only the parts that change are looked at
            # again: around the control that took the focus, and around the
            # one that had it.
            after = None
            for _ in range(6):
                self.crawler.ping("painting the focus")
                after = self.crawler.screen.grab(*ring)
                if after is not None and picture.differs_within(after, *ring):
                    break
            if after is not None and not picture.differs_within(after, *ring) and self.in_front(window, spot):
                self.crawler.find(self.key_in(page, node), "holds the focus without a visible sign of it", window)
                if self.crawler.args.pictures:
                    name = "%s/ring-%d-%d" % (self.crawler.args.pictures, self.crawler.steps, len(reached))
                    picture.save(name + "-before.ppm", *ring)
                    after.save(name + "-after.ppm", *ring)
            if last_ring is not None:
                picture.patch(self.crawler.screen.grab(*last_ring))
            picture.patch(after)
            last_ring = ring
        for control in page.controls:
            if control.kind == "press" and self.crawler.role(control.node) in MENU_ITEM_ROLES:
                continue
            if not any(self.related(control.node, r) for r in reached):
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
            if not any(self.related(surface.node, r) for r in reached) and self.reacts_to_pointer(surface.node, window):
                self.crawler.find(
                    surface.key,
                    "is a control a mouse can use (a press changes it) that Tab never reaches and that tells no role",
                    window,
                )

    def press_key_for_focus(self, key, current):
        """Presses `key` and waits (while the program answers) for the focus
        to move: the node that holds it then, or None when it stays."""
        self.crawler.xdotool("key", key)
        for _ in range(10):
            self.crawler.ping(key)
            node = self.focused_node()
            if node is not None and not self.crawler.same(node, current):
                return node
        return None

    def key_in(self, page, node):
        for control in page.controls + page.surfaces:
            if self.crawler.same(control.node, node):
                return control.key + (" (chooses a page)" if control.chooser else "")
        # Not among the controls (a scroll area, a list): named by its
        # name or its size.
        box = self.crawler.extents(node) or (0, 0, 0, 0)
        return "%s > %s%s (%dx%d)" % (
            page.key,
            node.getRoleName(),
            ":" + self.crawler.label(node) if self.crawler.label(node) else "",
            box[2],
            box[3],
        )

    def related(self, node, reached):
        # Tab reaches a list, a group of radio buttons or a tab bar as one
        # stop; the arrows move within it.
        if self.crawler.holds(node, reached):
            return True
        try:
            role = node.getRole()
            if role in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_PAGE_TAB):
                return self.crawler.same(node.parent, reached.parent) or self.crawler.same(node.parent, reached)
            # Buttons of which one is chosen at a time (the symbol tiles):
            # Tab stops at the chosen one, the arrows move within.
            if (
                role in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON)
                and reached.getRole() == role
                and self.crawler.same(node.parent, reached.parent)
                and reached.getState().contains(pyatspi.STATE_CHECKED)
                and not node.getState().contains(pyatspi.STATE_CHECKED)
            ):
                return True
        except GLib.Error:
            pass
        return False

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
        first = self.crawler.screen.grab(*box)
        self.crawler.ping("looking at a surface")
        still = self.crawler.screen.grab(*box)
        if first is None or still is None or first.differs_within(still, *box):
            return False
        self.crawler.screen.click(box[0] + box[2] * 3 // 4, box[1] + box[3] // 2)
        for _ in range(3):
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
