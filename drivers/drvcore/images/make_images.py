#!/usr/bin/env python3
"""Draws the images of drvcore's dialogs (run once; the files are kept in the
repository).

Into this folder (drvcore's own resources):
  IDB_SAVE, IDB_COPY, IDB_SPEAKER, IDB_UP, IDB_DOWN, IDB_PRESETDELETE,
  IDB_PRESETIMPORT: 16x16 button images on the mask colour RGB(0,128,128)
  (a disk, two pages, a speaker, two arrows, a cross, an arrow into a box);
  icon116.ico (network scanners), icon117.ico (local scanners),
  icon118.ico (the lamp warm-up box): 32x32 icons.
Into drivers/imgpack (the image library, names with the prefix "UJO_"):
  PANELA to PANELK: 24x24 patch-reader and patch panels, a sheet with a bar
  at a place of its own for each letter; MONITOR, ORIENT: 32x32 page
  orientation pictures (a screen, a page with an arrow); IMPROT: 32x32
  imprinter rotation (a curved arrow round a page).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
IMGPACK = os.path.join(HERE, '..', '..', 'imgpack')

MASK = (0, 128, 128)
BLACK, WHITE, GREY, DARK = (0, 0, 0), (255, 255, 255), (192, 192, 192), (128, 128, 128)
BLUE, RED, GREEN, YELLOW = (0, 0, 160), (192, 0, 0), (0, 128, 0), (255, 224, 0)


def canvas(w, h, colour=MASK):
    return [[colour] * w for _ in range(h)]


def rect(img, x0, y0, x1, y1, colour, fill=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if x in (x0, x1) or y in (y0, y1):
                img[y][x] = colour
            elif fill is not None:
                img[y][x] = fill


def line(img, x0, y0, x1, y1, colour):
    n = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(n + 1):
        img[round(y0 + (y1 - y0) * i / n)][round(x0 + (x1 - x0) * i / n)] = colour


def triangle(img, cx, top, size, up, colour):
    for i in range(size):
        y = top + i if up else top + size - 1 - i
        for x in range(cx - i, cx + i + 1):
            img[y][x] = colour


def bmp_bytes(pixels):
    h, w = len(pixels), len(pixels[0])
    stride = (w * 3 + 3) & ~3
    rows = b''
    for row in reversed(pixels):
        data = b''.join(bytes((b, g, r)) for (r, g, b) in row)
        rows += data + b'\0' * (stride - len(data))
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0) + rows


def bmp(path, pixels):
    info = bmp_bytes(pixels)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 14 + len(info), 0, 0, 54) + info)


def ico(path, pixels):
    """A one-image icon: the 24-bit picture (height doubled in its header)
    and an AND mask that makes the mask colour transparent."""
    h, w = len(pixels), len(pixels[0])
    image = bytearray(bmp_bytes(pixels))
    struct.pack_into('<i', image, 8, 2 * h)
    mask_stride = ((w + 31) // 32) * 4
    mask = b''
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p == MASK:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    image += mask
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, 1, 1))
        f.write(struct.pack('<BBBBHHII', w, h, 0, 0, 1, 24, len(image), 22))
        f.write(image)


def save():
    img = canvas(16, 16)
    rect(img, 1, 1, 14, 14, BLACK, BLUE)
    rect(img, 4, 2, 11, 6, BLACK, WHITE)
    rect(img, 4, 9, 11, 13, BLACK, GREY)
    return img


def copy():
    img = canvas(16, 16)
    rect(img, 1, 1, 9, 11, BLACK, WHITE)
    rect(img, 6, 4, 14, 14, BLACK, WHITE)
    for y in (7, 9, 11):
        line(img, 8, y, 12, y, DARK)
    return img


def speaker():
    img = canvas(16, 16)
    rect(img, 2, 6, 5, 9, BLACK, DARK)
    for i in range(5):
        line(img, 6 + i, 5 - i, 6 + i, 10 + i, BLACK)
    line(img, 13, 5, 13, 10, BLACK)
    return img


def arrow(up):
    img = canvas(16, 16)
    triangle(img, 7, 2 if up else 7, 6, up, BLACK)
    rect(img, 5, 8 if up else 2, 9, 13 if up else 7, BLACK, BLACK)
    return img


def cross():
    img = canvas(16, 16)
    for d in range(2):
        line(img, 3 + d, 3, 12 + d, 12, RED)
        line(img, 12 + d, 3, 3 + d, 12, RED)
    return img


def import_():
    img = canvas(16, 16)
    rect(img, 1, 7, 14, 14, BLACK, WHITE)
    rect(img, 7, 1, 8, 9, GREEN, GREEN)
    triangle(img, 7, 8, 4, False, GREEN)
    return img


def scanner_icon(network):
    img = canvas(32, 32)
    rect(img, 2, 12, 29, 22, BLACK, GREY)
    rect(img, 6, 8, 25, 12, BLACK, WHITE)
    line(img, 5, 17, 26, 17, DARK)
    if network:
        line(img, 15, 22, 15, 28, BLACK)
        line(img, 4, 28, 27, 28, BLACK)
        rect(img, 2, 27, 5, 30, BLACK, BLUE)
        rect(img, 26, 27, 29, 30, BLACK, BLUE)
    else:
        rect(img, 11, 24, 20, 29, BLACK, GREEN)
    return img


def lamp_icon():
    img = canvas(32, 32)
    for y in range(4, 20):
        for x in range(8, 24):
            if (x - 15.5) ** 2 + (y - 12) ** 2 <= 64:
                img[y][x] = YELLOW
    rect(img, 12, 20, 19, 27, BLACK, DARK)
    return img


def panel(letter):
    """A sheet with a dark bar: the bar's place tells the panels apart."""
    n = ord(letter) - ord('A')
    img = canvas(24, 24)
    rect(img, 3, 1, 20, 22, BLACK, WHITE)
    y = 3 + (n * 17) // 10
    rect(img, 5, y, 18, y + 1, BLACK, BLUE if n % 2 else DARK)
    return img


def monitor():
    img = canvas(32, 32)
    rect(img, 2, 3, 29, 22, BLACK, DARK)
    rect(img, 5, 6, 26, 19, BLACK, WHITE)
    rect(img, 12, 23, 19, 27, BLACK, GREY)
    line(img, 8, 28, 23, 28, BLACK)
    return img


def orient():
    img = canvas(32, 32)
    rect(img, 8, 2, 23, 29, BLACK, WHITE)
    triangle(img, 15, 6, 6, True, BLUE)
    rect(img, 14, 12, 17, 24, BLUE, BLUE)
    return img


def improt():
    img = canvas(32, 32)
    rect(img, 10, 8, 21, 23, BLACK, WHITE)
    for x in range(6, 26):
        img[4][x] = RED
    line(img, 25, 4, 25, 10, RED)
    triangle(img, 25, 10, 4, False, RED)
    return img


def main():
    for name, img in (('IDB_SAVE', save()), ('IDB_COPY', copy()), ('IDB_SPEAKER', speaker()),
                      ('IDB_UP', arrow(True)), ('IDB_DOWN', arrow(False)), ('IDB_PRESETDELETE', cross()),
                      ('IDB_PRESETIMPORT', import_())):
        bmp(os.path.join(HERE, name.lower() + '.bmp'), img)
    ico(os.path.join(HERE, 'icon116.ico'), scanner_icon(True))
    ico(os.path.join(HERE, 'icon117.ico'), scanner_icon(False))
    ico(os.path.join(HERE, 'icon118.ico'), lamp_icon())
    for letter in 'ABCDEFGHIJK':
        bmp(os.path.join(IMGPACK, 'panel' + letter.lower() + '.bmp'), panel(letter))
    bmp(os.path.join(IMGPACK, 'monitor.bmp'), monitor())
    bmp(os.path.join(IMGPACK, 'orient.bmp'), orient())
    bmp(os.path.join(IMGPACK, 'improt.bmp'), improt())


if __name__ == '__main__':
    main()
