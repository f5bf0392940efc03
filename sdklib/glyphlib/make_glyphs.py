#!/usr/bin/env python3
"""Draws the glyph library's images as BMP files (run once; the .bmp files are
kept beside this script).

checklist.bmp: six 16x16 check boxes on the mask colour RGB(0,128,128):
unchecked, checked, unchecked and not applicable, checked and not applicable,
unchecked and fixed, checked and fixed.
panelbtn.bmp: four 18x18 panel-bar arrows pointing right, left, down and up
(the images 0 to 3 the panel bars draw) on magenta, the top-left pixel's
colour being transparent.
uparrow.bmp, downarrow.bmp: 9x9 black arrows on the 3-D face grey
RGB(192,192,192), which a button maps to its face colour: the bitmaps of the
push buttons that move a list entry up and down. They have a colour table
(4 bits a pixel), as the loader maps the 3-D greys in a colour table only.
"""
import struct

MASK = (0, 128, 128)
MAGENTA = (255, 0, 255)
BLACK, WHITE, GREY, DARK = (0, 0, 0), (255, 255, 255), (192, 192, 192), (128, 128, 128)


def bmp(path, pixels):
    h, w = len(pixels), len(pixels[0])
    stride = (w * 3 + 3) & ~3
    rows = b''
    for row in reversed(pixels):
        line = b''.join(bytes((b, g, r)) for (r, g, b) in row)
        rows += line + b'\0' * (stride - len(line))
    header = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 14 + len(header) + len(rows), 0, 0, 14 + len(header)))
        f.write(header + rows)


def bmp4(path, pixels):
    """A 4-bit BMP with a colour table of the pixels' colours (at most 16)."""
    h, w = len(pixels), len(pixels[0])
    colours = sorted({c for row in pixels for c in row})
    assert len(colours) <= 16
    index = {c: i for i, c in enumerate(colours)}
    table = b''.join(bytes((b, g, r, 0)) for (r, g, b) in colours) + b'\0' * 4 * (16 - len(colours))
    stride = ((w + 1) // 2 + 3) & ~3
    rows = b''
    for row in reversed(pixels):
        nibbles = [index[c] for c in row] + [0] * (w % 2)
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles), 2))
        rows += line + b'\0' * (stride - len(line))
    header = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 4, 0, len(rows), 2835, 2835, 16, 0)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 14 + len(header) + len(table) + len(rows), 0, 0,
                                    14 + len(header) + len(table)))
        f.write(header + table + rows)


def checkbox(checked, kind):
    border, fill, mark = {'normal': (DARK, WHITE, BLACK), 'na': (GREY, WHITE, GREY), 'fixed': (DARK, GREY, DARK)}[kind]
    img = [[MASK] * 16 for _ in range(16)]
    for y in range(2, 14):
        for x in range(2, 14):
            img[y][x] = border if x in (2, 13) or y in (2, 13) else fill
    if checked:
        for i, (x, y) in enumerate([(4, 7), (5, 8), (6, 9), (7, 8), (8, 7), (9, 6), (10, 5), (11, 4)]):
            img[y][x] = img[y + 1][x] = img[y + 2][x] = mark
    return img


def arrow(direction):
    img = [[MAGENTA] * 18 for _ in range(18)]
    for i in range(6):
        for j in range(-i, i + 1):
            x, y = {'up': (9 + j, 6 + i), 'down': (9 + j, 11 - i),
                    'left': (6 + i, 9 + j), 'right': (11 - i, 9 + j)}[direction]
            img[y][x] = BLACK
    return img


def list_arrow(up):
    """A filled triangle with a stem, pointing up or down."""
    img = [[GREY] * 9 for _ in range(9)]
    for i in range(5):
        for x in range(4 - i, 5 + i):
            img[1 + i][x] = BLACK
    for y in range(6, 8):
        for x in range(3, 6):
            img[y][x] = BLACK
    return img if up else list(reversed(img))


def strip(images):
    return [sum((img[y] for img in images), []) for y in range(len(images[0]))]


bmp('checklist.bmp', strip([checkbox(c, k) for k in ('normal', 'na', 'fixed') for c in (False, True)]))
bmp('panelbtn.bmp', strip([arrow(d) for d in ('right', 'left', 'down', 'up')]))
bmp4('uparrow.bmp', list_arrow(True))
bmp4('downarrow.bmp', list_arrow(False))
