#!/usr/bin/env python3
"""Watches a window's pixels and a program's output together, each stamped with its time.

    ink_timeline.py WINDOW_NAME OUTPUT_FILE LINE X Y W H SECONDS [IMAGES_DIR]
    ink_timeline.py --first-picture WINDOW_NAME X Y W H

Start it before the program. It finds the visible window named WINDOW_NAME and takes the time of
its first picture: the first poll in which a patch at the middle of the rectangle X, Y, W, H is
not all black, as a window is before anything was drawn in it, and the CPU time the window's
process (its _NET_WM_PID) had used by then, every thread's. With --first-picture that is all, and
it prints first_picture_epoch_ms=T first_picture_cpu_ms=C (T in milliseconds since the epoch).

Otherwise it also follows OUTPUT_FILE, which the program writes line by line, and takes the time
LINE arrived; a line that starts with a stamp of its own (microseconds since the epoch and a
space, as the measuring scripts write them) is timed by that stamp instead. From then on it reads
the whole rectangle straight from the X server every few milliseconds and counts its white
pixels (red and blue both above 200: the labels' ink, which neither the green field, its light
nor the clear colour reach). It stops SECONDS after LINE, having printed one line per change of
the ink count (milliseconds from its own start), and ends with a summary line:

    dark_until_ms=T first_ink_ms=T polls=N max_gap_ms=T first_picture_epoch_ms=T
    first_picture_cpu_ms=C

The ink first showed after dark_until_ms, the last poll without it, and by first_ink_ms, the
first poll with it, both in milliseconds from LINE and empty when no ink came; max_gap_ms is the
longest time between two polls after LINE. With IMAGES_DIR, the poll before that first ink and
the first with it are kept as PPM images named by their times. It fails when LINE comes before
the window's first picture was seen.
"""
import ctypes
import os
import sys
import time

ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
POLL_SECONDS = 0.002


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


# A window may go away between the listing of the root's children and a question about it (wine
# makes and drops windows of its own while a program starts): the call then fails and says so,
# instead of Xlib's default handler ending the watcher.
X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
IGNORE_X_ERRORS = X_ERROR_HANDLER(lambda display, event: 0)


def open_x11():
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler(IGNORE_X_ERRORS)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(XWindowAttributes)]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
    return x11


def window_pid(x11, display, window):
    """The _NET_WM_PID the window's owner set, or None."""
    atom = x11.XInternAtom(display, b"_NET_WM_PID", 0)
    actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
    count, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    XA_CARDINAL = 6
    if x11.XGetWindowProperty(display, window, atom, 0, 1, 0, XA_CARDINAL, ctypes.byref(actual_type),
                              ctypes.byref(actual_format), ctypes.byref(count),
                              ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
        return None
    pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value == 1 else None
    x11.XFree(data)
    return pid


def process_cpu_ms(pid):
    """Milliseconds on the processor of every thread of the process, or None once it is gone."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
    except OSError:
        return None
    return total / 1e6


# Byte value to 1 where it is above 200: with translate and count the test runs at C speed.
BRIGHT = bytes(1 if b > 200 else 0 for b in range(256))


def white_pixels(pixels, width, height, stride):
    """Pixels with red and blue above 200 in 32-bit BGRX rows."""
    count = 0
    for y in range(height):
        row = pixels[y * stride:y * stride + 4 * width]
        blue = row[0::4].translate(BRIGHT)
        red = row[2::4].translate(BRIGHT)
        # Each byte is 0 or 1, so their sum is 2 exactly where both are bright.
        count += (int.from_bytes(blue, "little") + int.from_bytes(red, "little")).to_bytes(
            width + 1, "little").count(2)
    return count


def save_ppm(path, pixels, width, height, stride):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        for y in range(height):
            row = pixels[y * stride:y * stride + 4 * width]
            rgb = bytearray(3 * width)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
            f.write(rgb)


def line_time(lines, wanted, arrived):
    """The time the wanted line was written, or None when it is not among the lines."""
    for line in lines:
        stamp, _, rest = line.partition(b" ")
        if line == wanted:
            return arrived
        if rest == wanted and stamp.isdigit():
            return int(stamp) / 1e6
    return None


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2


def find_window(x11, display, name):
    """A viewable top-level window of that name (there is no window manager to reparent it)."""
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    if not x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root),
                          ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
        return None
    found = None
    for i in range(count.value):
        title = ctypes.c_char_p()
        if x11.XFetchName(display, children[i], ctypes.byref(title)) and title.value:
            matches = title.value == name.encode()
            x11.XFree(title)
            attributes = XWindowAttributes()
            if matches and x11.XGetWindowAttributes(display, children[i],
                                                    ctypes.byref(attributes)) and \
                    attributes.map_state == IS_VIEWABLE:
                found = children[i]
                break
    if children:
        x11.XFree(children)
    return found


def grab(x11, display, window, x, y, w, h):
    """The rectangle's pixels, 32-bit BGRX rows, and the bytes per row."""
    image = x11.XGetImage(display, window, x, y, w, h, ALL_PLANES, ZPIXMAP)
    if not image:
        sys.exit("XGetImage failed: is the window mapped and the rectangle inside it?")
    img = image.contents
    if img.bits_per_pixel != 32:
        sys.exit(f"{img.bits_per_pixel} bits per pixel: only 32 is read")
    stride = img.bytes_per_line
    pixels = ctypes.string_at(img.data, stride * h)
    x11.XFree(img.data)
    x11.XFree(image)
    return pixels, stride


class Watch:
    """The window, found by name, and the time its first picture came: the first poll in which
    a patch of it is not all black."""

    PATCH = 8

    def __init__(self, x11, display, name, x, y, w, h):
        self.x11, self.display, self.name = x11, display, name
        self.patch = (x + w // 2, y + h // 2, self.PATCH, self.PATCH)
        self.window = self.pid = self.first_picture = self.first_picture_cpu = None

    def poll(self):
        """One step; True once the first picture has come."""
        if self.window is None:
            self.window = find_window(self.x11, self.display, self.name)
            if self.window is not None:
                self.pid = window_pid(self.x11, self.display, self.window)
        if self.window is not None and self.first_picture is None:
            pixels, stride = grab(self.x11, self.display, self.window, *self.patch)
            # The fourth byte of each pixel is padding.
            if any(pixels[i] for i in range(len(pixels)) if i % 4 != 3):
                self.first_picture = time.time()
                if self.pid is not None:
                    self.first_picture_cpu = process_cpu_ms(self.pid)
        return self.first_picture is not None

    def summary(self):
        cpu = "" if self.first_picture_cpu is None else f"{self.first_picture_cpu:.1f}"
        return (f"first_picture_epoch_ms={self.first_picture * 1000.0:.1f} "
                f"first_picture_cpu_ms={cpu}")


def first_picture_only(name, x, y, w, h):
    x11 = open_x11()
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    watch = Watch(x11, display, name, x, y, w, h)
    start = time.time()
    while not watch.poll():
        if time.time() - start > 120:
            sys.exit("no picture came")
        time.sleep(POLL_SECONDS)
    print(watch.summary())


def main():
    if len(sys.argv) == 7 and sys.argv[1] == "--first-picture":
        first_picture_only(sys.argv[2], *(int(v) for v in sys.argv[3:7]))
        return
    if len(sys.argv) not in (9, 10):
        sys.exit(__doc__)
    window_name = sys.argv[1]
    output, wanted = sys.argv[2], sys.argv[3].encode()
    x, y, w, h = (int(v) for v in sys.argv[4:8])
    seconds = float(sys.argv[8])
    images = sys.argv[9] if len(sys.argv) == 10 else None

    x11 = open_x11()
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    start = time.time()
    while not os.path.exists(output):
        if time.time() - start > 60:
            sys.exit(f"{output} never came")
        time.sleep(POLL_SECONDS)
    watch = Watch(x11, display, window_name, x, y, w, h)
    text = b""
    line_at = first_ink_at = dark_until = None
    last_count = -1
    polls = 0
    max_gap = 0.0
    previous_poll = None
    dark = None  # the last poll without ink: (time, pixels, stride)
    ms = lambda t: (t - start) * 1000.0
    with open(output, "rb") as out:
        while line_at is None or time.time() - line_at < seconds:
            if line_at is None and time.time() - start > 120:
                sys.exit("the line never came")
            text += out.read()
            if line_at is None:
                line_at = line_time(text.split(b"\n")[:-1], wanted, time.time())
                if line_at is not None:
                    if watch.first_picture is None:
                        sys.exit("the line came before the window's first picture was seen")
                    print(f"{ms(line_at):9.1f} line {sys.argv[3]}")
            if line_at is None:
                if watch.first_picture is None and watch.poll():
                    print(f"{ms(watch.first_picture):9.1f} first picture")
                time.sleep(POLL_SECONDS)
                continue
            pixels, stride = grab(x11, display, watch.window, x, y, w, h)
            now = time.time()
            polls += 1
            if previous_poll is not None:
                max_gap = max(max_gap, now - previous_poll)
            previous_poll = now
            count = white_pixels(pixels, w, h, stride)
            if count != last_count:
                print(f"{ms(now):9.1f} ink {count}")
                last_count = count
            if count == 0:
                dark = (now, pixels, stride)
            elif first_ink_at is None and dark is not None and dark[0] > line_at:
                first_ink_at = now
                dark_until = dark[0]
                if images:
                    save_ppm(os.path.join(images, f"dark-{ms(dark[0]):.0f}ms.ppm"), dark[1], w, h,
                             dark[2])
                    save_ppm(os.path.join(images, f"ink-{ms(now):.0f}ms.ppm"), pixels, w, h,
                             stride)
            time.sleep(POLL_SECONDS)
    after = lambda t: "" if t is None else f"{(t - line_at) * 1000.0:.1f}"
    print(f"dark_until_ms={after(dark_until)} first_ink_ms={after(first_ink_at)} polls={polls} "
          f"max_gap_ms={max_gap * 1000.0:.1f} {watch.summary()}")


if __name__ == "__main__":
    main()
