#!/usr/bin/env python3
"""root_image.py, as the end-to-end runs take their screenshots: while
windows of another visual than the root's come and go, every read of the
display succeeds and gives the whole display (xwd -root, which reads such
windows one by one, failed about one read in two here with BadWindow or
BadDrawable).

Usage: root_image_test.py (on a display of its own: tools/with-x-display)
"""
import ctypes
import os
import subprocess
import sys
import threading

READS = 40


class VisualInfo(ctypes.Structure):
    _fields_ = [("visual", ctypes.c_void_p), ("visualid", ctypes.c_ulong), ("screen", ctypes.c_int),
                ("depth", ctypes.c_int), ("c_class", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("colormap_size", ctypes.c_int),
                ("bits_per_rgb", ctypes.c_int)]


class Attributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


def churn(stop):
    """Maps and destroys 32-bit windows over the root until told to stop."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XMatchVisualInfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                     ctypes.POINTER(VisualInfo)]
    x11.XCreateColormap.restype = ctypes.c_ulong
    x11.XCreateColormap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int]
    x11.XCreateWindow.restype = ctypes.c_ulong
    x11.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                  ctypes.c_ulong, ctypes.POINTER(Attributes)]
    for name in ("XMapWindow", "XDestroyWindow"):
        getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    root = x11.XDefaultRootWindow(display)
    visual = VisualInfo()
    if not x11.XMatchVisualInfo(display, 0, 32, 4, ctypes.byref(visual)):  # TrueColor, 32 bits
        stop.no_visual = True
        return
    attributes = Attributes()
    attributes.colormap = x11.XCreateColormap(display, root, visual.visual, 0)
    attributes.background_pixel = 0x80FF0000
    mask = (1 << 13) | (1 << 3) | (1 << 1)  # colormap, border pixel, background pixel
    while not stop.is_set():
        window = x11.XCreateWindow(display, root, 10, 10, 300, 300, 0, 32, 1, visual.visual, mask,
                                   ctypes.byref(attributes))
        x11.XMapWindow(display, window)
        x11.XSync(display, 0)
        x11.XDestroyWindow(display, window)
        x11.XSync(display, 0)


def main():
    reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "root_image.py")
    stop = threading.Event()
    stop.no_visual = False
    worker = threading.Thread(target=churn, args=(stop,), daemon=True)
    worker.start()
    failures = []
    try:
        for _ in range(READS):
            read = subprocess.run([sys.executable, reader], capture_output=True, timeout=120, check=False)
            if read.returncode != 0 or not read.stdout.startswith(b"P6\n"):
                failures.append(read.stderr.decode(errors="replace").strip())
    finally:
        stop.set()
        worker.join(timeout=30)
    if stop.no_visual:
        sys.exit("FAIL: the display has no 32-bit visual to make windows of another visual with")
    if failures:
        sys.exit(f"FAIL: {len(failures)} of {READS} reads failed, first: {failures[0]}")
    print(f"root_image: {READS} reads while windows came and went, all whole")


if __name__ == "__main__":
    main()
