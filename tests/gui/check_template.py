#!/usr/bin/env python3
"""Checks dialog template 102 of an updater executable, as the program carries
it, against the dialog's layout: header, then every control in template (tab)
order with id, class, style bits, position and size in dialog units.

Usage: check_template.py QuillmarUpdater.exe   (needs wrestool from icoutils)
"""

import struct
import subprocess
import sys

WS_POPUP, WS_CHILD, WS_VISIBLE = 0x80000000, 0x40000000, 0x10000000
WS_CAPTION, WS_BORDER, WS_VSCROLL = 0x00C00000, 0x00800000, 0x00200000
WS_GROUP, WS_TABSTOP, WS_SYSMENU = 0x00020000, 0x00010000, 0x00080000
DS_MODALFRAME, DS_SETFONT, DS_FIXEDSYS = 0x80, 0x40, 0x08
WS_EX_APPWINDOW = 0x00040000
BS_DEFPUSHBUTTON, BS_PUSHBUTTON = 1, 0
LBS_NOTIFY, LBS_SORT, LBS_NOINTEGRALHEIGHT = 1, 2, 0x100
SS_LEFT, SS_CENTER = 0, 1
CBS_DROPDOWN, CBS_SORT = 2, 0x100
ES_AUTOHSCROLL = 0x80
PBS_SMOOTH = 1

ATOMS = {0x80: "Button", 0x81: "Edit", 0x82: "Static", 0x83: "ListBox", 0x85: "ComboBox"}

# id, class, text, styles besides WS_CHILD (WS_VISIBLE where shown in the
# template), x, y, width, height
EXPECTED = [
    (1, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 19, 78, 50, 16),
    (2, "Button", "Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 160, 78, 50, 16),
    (1001, "ListBox", "", LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER
     | WS_TABSTOP, 74, 82, 9, 10),
    (1002, "Button", "Next", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 219, 78, 50, 16),
    (1003, "Static", "Static", SS_LEFT | WS_GROUP | WS_VISIBLE, 7, 35, 262, 15),
    (1004, "Static", "Title", SS_CENTER | WS_GROUP | WS_VISIBLE, 7, 7, 262, 22),
    (1005, "ComboBox", "", CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE,
     7, 52, 262, 66),
    (1006, "Edit", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 7, 54, 232, 12),
    (1007, "Button", "...", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 242, 53, 26, 12),
    (1008, "msctls_progress32", "", PBS_SMOOTH | WS_BORDER | WS_VISIBLE, 7, 55, 262, 6),
    (1010, "msctls_progress32", "", PBS_SMOOTH | WS_BORDER | WS_VISIBLE, 7, 63, 262, 6),
]


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def sz_or_ord(self):
        first = self.take("H")
        if first == 0xFFFF:
            return self.take("H")
        chars = []
        while first != 0:
            chars.append(chr(first))
            first = self.take("H")
        return "".join(chars)

    def align(self):
        self.pos = (self.pos + 3) & ~3


def parse(data):
    r = Reader(data)
    version, signature, _help, ex_style, style, count, x, y, cx, cy = r.take("HHIIIHhhhh")
    assert (version, signature) == (1, 0xFFFF), "not an extended dialog template"
    r.sz_or_ord()  # menu
    r.sz_or_ord()  # class
    header = dict(ex_style=ex_style, style=style, rect=(x, y, cx, cy), caption=r.sz_or_ord())
    if style & DS_SETFONT:
        header["points"], _weight, _italic, _charset = r.take("HHBB")
        header["font"] = r.sz_or_ord()
    items = []
    for _ in range(count):
        r.align()
        _help, _ex, istyle, ix, iy, icx, icy, ident = r.take("IIIhhhhI")
        cls = r.sz_or_ord()
        text = r.sz_or_ord()
        extra = r.take("H")
        r.pos += extra
        # Class names are compared without regard to case, as the system does.
        cls = ATOMS.get(cls, cls).lower()
        items.append((ident, cls, text if isinstance(text, str) else "",
                      istyle, ix, iy, icx, icy))
    return header, items


def main():
    data = subprocess.run(["wrestool", "-x", "--raw", "--type=5", "--name=102", sys.argv[1]],
                          check=True, capture_output=True).stdout
    if not data:
        sys.exit("no dialog template 102 in " + sys.argv[1])
    header, items = parse(data)
    problems = []
    want_style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS
    if header["style"] != want_style:
        problems.append("dialog style 0x%08x, expected 0x%08x (no system menu)" %
                        (header["style"], want_style))
    if header["ex_style"] != WS_EX_APPWINDOW:
        problems.append("dialog extended style 0x%08x" % header["ex_style"])
    if header["rect"] != (0, 0, 276, 102):
        problems.append("dialog at %s, expected 0, 0, 276 x 102" % (header["rect"],))
    if (header.get("font"), header.get("points")) != ("MS Shell Dlg", 8):
        problems.append("font %r %r" % (header.get("font"), header.get("points")))
    expected = [(i, c.lower(), t, s | WS_CHILD, x, y, w, h) for (i, c, t, s, x, y, w, h) in EXPECTED]
    for want, got in zip(expected, items):
        if want[:2] != got[:2] or want[3:] != got[3:] or (want[2] and want[2] != got[2]):
            problems.append("control %s: expected %s, found %s" % (
                want[0], _show(want), _show(got)))
    if len(items) != len(expected):
        problems.append("%d controls, expected %d" % (len(items), len(expected)))
    for problem in problems:
        print("template 102:", problem)
    if problems:
        sys.exit(1)
    print("template 102: header and %d controls as laid out" % len(items))


def _show(item):
    ident, cls, text, style, x, y, w, h = item
    return "%s %s %r style=0x%08x at %d,%d size %dx%d" % (ident, cls, text, style, x, y, w, h)


if __name__ == "__main__":
    main()
