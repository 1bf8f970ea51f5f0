# What the crawler makes of the roles a screen reader is told: what is
# pressed, typed into or set, what is a menu, and the leaves that tell
# nothing of what they are.

import pyatspi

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
MENU_ITEM_ROLES = {pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM}
# Leaves that tell nothing of what they are: a control drawn by hand without
# an accessible role looks like this. The keyboard walk presses them with
# the pointer to see whether a mouse can use them.
SURFACE_ROLES = {
    pyatspi.ROLE_FILLER,
    pyatspi.ROLE_FRAME,
    pyatspi.ROLE_PANEL,
    pyatspi.ROLE_UNKNOWN,
    pyatspi.ROLE_CANVAS,
    pyatspi.ROLE_DRAWING_AREA,
}
# What may be the one Tab stop of a group whose other members the arrow
# keys reach: a button of a row (a tab bar, radio buttons, tiles of which
# one is chosen) or a list and its items. Not a field, a slider or a
# picker, whose arrows change their value where they are.
GROUP_STOP_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_PAGE_TAB_LIST,
    pyatspi.ROLE_LIST,
    pyatspi.ROLE_LIST_BOX,
    pyatspi.ROLE_LIST_ITEM,
    pyatspi.ROLE_TABLE,
    pyatspi.ROLE_TABLE_CELL,
    pyatspi.ROLE_TREE,
    pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_TREE_ITEM,
}
# What holds parts of a window without being a control itself: taking the
# focus (to scroll from the keyboard), it makes nothing in it a part of a
# control.
CONTAINER_ROLES = {
    pyatspi.ROLE_SCROLL_PANE,
    pyatspi.ROLE_VIEWPORT,
    pyatspi.ROLE_PAGE_TAB_LIST,
    pyatspi.ROLE_SPLIT_PANE,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_DOCUMENT_FRAME,
}
