# The crawler's own connection to the X server (libX11 and libXtst through
# ctypes, both there wherever an X desktop and xdotool are): the pointer
# moved and pressed through XTest as a person's mouse does, the window the
# server hands the pointer to at a point, the stacking of the top-level
# windows, and pictures of parts of the screen.

import ctypes
import ctypes.util
import os

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

Window = ctypes.c_ulong

_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = Window
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XQueryPointer.argtypes = [
    ctypes.c_void_p,
    Window,
    ctypes.POINTER(Window),
    ctypes.POINTER(Window),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_uint),
]
_x11.XQueryTree.argtypes = [
    ctypes.c_void_p,
    Window,
    ctypes.POINTER(Window),
    ctypes.POINTER(Window),
    ctypes.POINTER(ctypes.POINTER(Window)),
    ctypes.POINTER(ctypes.c_uint),
]
_x11.XGetGeometry.argtypes = [
    ctypes.c_void_p,
    Window,
    ctypes.POINTER(Window),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_uint),
    ctypes.POINTER(ctypes.c_uint),
    ctypes.POINTER(ctypes.c_uint),
    ctypes.POINTER(ctypes.c_uint),
]
_x11.XTranslateCoordinates.argtypes = [
    ctypes.c_void_p,
    Window,
    Window,
    ctypes.c_int,
    ctypes.c_int,
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(Window),
]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [
    ctypes.c_void_p,
    Window,
    ctypes.c_int,
    ctypes.c_int,
    ctypes.c_uint,
    ctypes.c_uint,
    ctypes.c_ulong,
    ctypes.c_int,
]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XGrabPointer.argtypes = [
    ctypes.c_void_p,
    Window,
    ctypes.c_int,
    ctypes.c_uint,
    ctypes.c_int,
    ctypes.c_int,
    Window,
    ctypes.c_ulong,
    ctypes.c_ulong,
]
_x11.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
_x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
_x11.XChangeKeyboardMapping.argtypes = [
    ctypes.c_void_p,
    ctypes.c_int,
    ctypes.c_int,
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.c_int,
]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XSetErrorHandler.restype = ctypes.c_void_p
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p,
    Window,
    ctypes.c_ulong,
    ctypes.c_long,
    ctypes.c_long,
    ctypes.c_int,
    ctypes.c_ulong,
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_void_p),
]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


# A window that goes between two requests is no error of the crawler's:
# the request answers nothing and the crawler reads again.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_ZPIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF


def overlap(a, b):
    """Whether two rectangles (x, y, width, height) share any point."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


class Picture:
    """The pixels of a rectangle of the screen, row by row."""

    def __init__(self, x, y, width, height, rows):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.rows = rows

    def differs_within(self, other, x, y, width, height):
        """Whether any pixel inside the rectangle (screen coordinates) differs."""
        left = max(x, self.x, other.x)
        top = max(y, self.y, other.y)
        right = min(x + width, self.x + self.width, other.x + other.width)
        bottom = min(y + height, self.y + self.height, other.y + other.height)
        if right <= left or bottom <= top:
            return False
        for row in range(top, bottom):
            mine = self.rows[row - self.y][(left - self.x) * 4 : (right - self.x) * 4]
            theirs = other.rows[row - other.y][(left - other.x) * 4 : (right - other.x) * 4]
            if mine != theirs:
                return True
        return False


    def patch(self, other):
        """Takes the pixels of `other` where the two overlap."""
        if other is None:
            return
        left, top = max(self.x, other.x), max(self.y, other.y)
        right = min(self.x + self.width, other.x + other.width)
        bottom = min(self.y + self.height, other.y + other.height)
        for row in range(top, bottom):
            mine = self.rows[row - self.y]
            theirs = other.rows[row - other.y][(left - other.x) * 4 : (right - other.x) * 4]
            self.rows[row - self.y] = mine[: (left - self.x) * 4] + theirs + mine[(right - self.x) * 4 :]

    def save(self, path, x, y, width, height):
        """Writes the part inside the rectangle as a PPM picture."""
        left, top = max(x, self.x), max(y, self.y)
        right, bottom = min(x + width, self.x + self.width), min(y + height, self.y + self.height)
        if right <= left or bottom <= top:
            return
        with open(path, "wb") as picture:
            picture.write(b"P6 %d %d 255\n" % (right - left, bottom - top))
            for row in range(top, bottom):
                pixels = self.rows[row - self.y][(left - self.x) * 4 : (right - self.x) * 4]
                picture.write(bytes(b for i in range(0, len(pixels), 4) for b in (pixels[i + 2], pixels[i + 1], pixels[i])))


class Screen:
    def __init__(self, display=None):
        self.display = _x11.XOpenDisplay((display or os.environ.get("DISPLAY", "")).encode())
        if not self.display:
            raise RuntimeError("cannot open the X display")
        _x11.XSetErrorHandler(_ERROR_HANDLER)
        self.root = _x11.XDefaultRootWindow(self.display)
        self.pid_atom = _x11.XInternAtom(self.display, b"_NET_WM_PID", 0)
        self.size = self.geometry(self.root)[2:]

    # --- the keyboard --------------------------------------------------

    def give_keys(self, characters):
        """Gives each of `characters` that no key of the keyboard map types
        a key of its own, on a key code the map leaves unused, as a keyboard
        with those letters has them. Without, xdotool lends a key its
        character for each letter it types and takes it back at once: a
        program that reads the key after that reads nothing, or another
        letter. Returns how many keys were given."""
        low, high = ctypes.c_int(), ctypes.c_int()
        _x11.XDisplayKeycodes(self.display, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        per = ctypes.c_int()
        symbols = _x11.XGetKeyboardMapping(self.display, low.value, count, ctypes.byref(per))
        if not symbols:
            return 0
        present = {symbols[i] for i in range(count * per.value)}
        unused = [
            low.value + code
            for code in range(count)
            if all(symbols[code * per.value + level] == 0 for level in range(per.value))
        ]
        _x11.XFree(symbols)
        given = 0
        for character in dict.fromkeys(characters):
            point = ord(character)
            if point < 0x80 or not unused:
                continue
            # Latin-1 letters have key symbols of their own number; any
            # other character is its Unicode key symbol.
            symbol = point if point <= 0xFF else 0x1000000 + point
            if symbol in present or (point == 0x20AC and 0x20AC in present):
                continue
            pair = (ctypes.c_ulong * 2)(symbol, symbol)
            _x11.XChangeKeyboardMapping(self.display, unused.pop(0), 2, pair, 1)
            present.add(symbol)
            given += 1
        _x11.XSync(self.display, 0)
        return given

    # --- the pointer ---------------------------------------------------

    def move(self, x, y):
        _xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        _x11.XSync(self.display, 0)

    def click(self, x, y, button=1):
        self.move(x, y)
        self.button(button, True)
        self.button(button, False)

    def button(self, button, down):
        _xtst.XTestFakeButtonEvent(self.display, button, 1 if down else 0, 0)
        _x11.XSync(self.display, 0)

    def pointer_held(self):
        """Whether another client holds the pointer (a pop-up menu open
        takes every press of it, wherever it lands, and closes): told by a
        hold of its own that the server refuses, let go at once."""
        grab_mode_async, grab_success, already_grabbed = 1, 0, 1
        status = _x11.XGrabPointer(self.display, self.root, 0, 0, grab_mode_async, grab_mode_async, 0, 0, 0)
        if status == grab_success:
            _x11.XUngrabPointer(self.display, 0)
        _x11.XSync(self.display, 0)
        return status == already_grabbed

    def window_at_pointer(self):
        """The deepest window the server hands the pointer to where it is
        now (input shapes and windows that let it through count)."""
        window = self.root
        found = self.root
        for _ in range(32):
            root, child = Window(), Window()
            rx, ry, wx, wy = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
            mask = ctypes.c_uint()
            if not _x11.XQueryPointer(
                self.display,
                window,
                ctypes.byref(root),
                ctypes.byref(child),
                ctypes.byref(rx),
                ctypes.byref(ry),
                ctypes.byref(wx),
                ctypes.byref(wy),
                ctypes.byref(mask),
            ):
                break
            if not child.value:
                break
            found = window = child.value
        return found

    # --- windows -------------------------------------------------------

    def children(self, window):
        root, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not _x11.XQueryTree(
            self.display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)
        ):
            return [], 0
        result = [children[i] for i in range(count.value)]
        if children:
            _x11.XFree(children)
        return result, parent.value

    def top_level(self, window):
        """The child of the root window that holds `window` (a window
        manager's frame, or the window itself)."""
        for _ in range(32):
            _, parent = self.children(window)
            if not parent or parent == self.root:
                return window
            window = parent
        return window

    def stacking_index(self, window):
        """Where `window`'s top level lies among the root's children
        (higher lies above), or -1."""
        stack, _ = self.children(self.root)
        top = self.top_level(window)
        return stack.index(top) if top in stack else -1

    def geometry(self, window):
        """x, y (on the screen), width and height, or None."""
        root = Window()
        x, y = ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not _x11.XGetGeometry(
            self.display,
            window,
            ctypes.byref(root),
            ctypes.byref(x),
            ctypes.byref(y),
            ctypes.byref(width),
            ctypes.byref(height),
            ctypes.byref(border),
            ctypes.byref(depth),
        ):
            return None
        sx, sy, child = ctypes.c_int(), ctypes.c_int(), Window()
        if not _x11.XTranslateCoordinates(
            self.display, window, self.root, 0, 0, ctypes.byref(sx), ctypes.byref(sy), ctypes.byref(child)
        ):
            return None
        return (sx.value, sy.value, width.value, height.value)

    def pid_of(self, window):
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if _x11.XGetWindowProperty(
            self.display,
            window,
            self.pid_atom,
            0,
            1,
            0,
            0,
            ctypes.byref(kind),
            ctypes.byref(fmt),
            ctypes.byref(count),
            ctypes.byref(after),
            ctypes.byref(data),
        ):
            return None
        try:
            if not data.value or count.value < 1 or fmt.value != 32:
                return None
            return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        finally:
            if data.value:
                _x11.XFree(data)

    def windows_of(self, pid):
        """The windows carrying `pid` down to the depth a window manager's
        frames put them at."""
        found = []

        def walk(window, depth):
            if self.pid_of(window) == pid:
                found.append(window)
                return
            if depth < 3:
                for child in self.children(window)[0]:
                    walk(child, depth + 1)

        walk(self.root, 0)
        return found

    # --- pictures ------------------------------------------------------

    def grab(self, x, y, width, height):
        """The screen's pixels of a rectangle (cut to the screen), or None."""
        left, top = max(0, int(x)), max(0, int(y))
        right = min(int(x + width), self.size[0])
        bottom = min(int(y + height), self.size[1])
        if right <= left or bottom <= top:
            return None
        image = _x11.XGetImage(self.display, self.root, left, top, right - left, bottom - top, _ALL_PLANES, _ZPIXMAP)
        if not image:
            return None
        header = _XImage.from_address(image)
        try:
            if header.bits_per_pixel != 32:
                return None
            data = ctypes.string_at(header.data, header.bytes_per_line * header.height)
            stride = header.bytes_per_line
            rows = [data[row * stride : row * stride + header.width * 4] for row in range(header.height)]
            return Picture(left, top, header.width, header.height, rows)
        finally:
            _x11.XFree(header.data)
            _x11.XFree(image)
