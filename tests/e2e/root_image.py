#!/usr/bin/env python3
"""Writes the whole X display (the root window) to standard output as a
binary PPM image (P6, eight bits a colour), read with one GetImage request
of the root window.

`xwd -root` walks the window tree and, where windows of another visual are
shown, reads each of them on its own: a window that goes in between (a
tooltip, a menu, a dialog) makes it fail with BadWindow or BadDrawable. One
request of the root window cannot meet a window that went.

Usage: root_image.py > display.ppm (on the display DISPLAY names)
"""
import ctypes
import sys

Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
# The largest display read, as the harness's own bound on a dump.
LARGEST_SIDE = 8192


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def shift_of(mask):
    return (mask & -mask).bit_length() - 1 if mask else 0


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XRootWindow.restype = ctypes.c_ulong
    x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("root_image: no display")
    screen = x11.XDefaultScreen(display)
    width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)
    if not (0 < width <= LARGEST_SIDE and 0 < height <= LARGEST_SIDE):
        sys.exit(f"root_image: unexpected display size {width}x{height}")
    found = x11.XGetImage(display, x11.XRootWindow(display, screen), 0, 0, width, height, ALL_PLANES, Z_PIXMAP)
    if not found:
        sys.exit("root_image: the root window could not be read")
    image = found.contents
    if image.bits_per_pixel not in (24, 32) or image.width != width or image.height != height:
        sys.exit(f"root_image: unexpected image ({image.bits_per_pixel} bits, {image.width}x{image.height})")
    step = image.bits_per_pixel // 8
    order = "little" if image.byte_order == 0 else "big"
    masks = (image.red_mask, image.green_mask, image.blue_mask)
    shifts = tuple(shift_of(mask) for mask in masks)
    data = ctypes.string_at(image.data, image.bytes_per_line * height)
    out = bytearray(width * height * 3)
    if step == 4 and order == "little" and masks == (0xFF0000, 0xFF00, 0xFF):
        # Blue, green, red and a pad byte: each colour a slice of the row.
        for y in range(height):
            row = data[y * image.bytes_per_line:y * image.bytes_per_line + width * 4]
            line = out[y * width * 3:(y + 1) * width * 3]
            line[0::3], line[1::3], line[2::3] = row[2::4], row[1::4], row[0::4]
            out[y * width * 3:(y + 1) * width * 3] = line
        x11.XCloseDisplay(display)
        sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(out))
        return
    at = 0
    for y in range(height):
        row = y * image.bytes_per_line
        for x in range(width):
            pixel = int.from_bytes(data[row + x * step:row + x * step + step], order)
            for colour in range(3):
                out[at] = (pixel & masks[colour]) >> shifts[colour] & 0xFF
                at += 1
    x11.XCloseDisplay(display)
    sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(out))


if __name__ == "__main__":
    main()
