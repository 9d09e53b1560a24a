"""Prints the X pointer's current cursor: its name when it has one, then a digest of its image."""
import ctypes
import hashlib


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


xlib = ctypes.CDLL("libX11.so.6")
xfixes = ctypes.CDLL("libXfixes.so.3")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
display = xlib.XOpenDisplay(None)
image = xfixes.XFixesGetCursorImage(display).contents
pixels = bytes(memoryview((ctypes.c_ulong * (image.width * image.height)).from_address(
    ctypes.addressof(image.pixels.contents))))
print((image.name or b"-").decode(), hashlib.sha1(pixels).hexdigest()[:12])
