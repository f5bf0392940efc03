#!/usr/bin/env python3
"""Writes the small images the window system's tests load from resources:
an icon, a cursor and two bitmaps, each with a pattern the tests check."""
import struct


def bmp_info(width, height, bits, colours=0):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, 0, 2835, 2835, colours, 0)


def rows_bottom_up(rows, stride):
    return b''.join(r.ljust(stride, b'\0') for r in reversed(rows))


def write_bmp(path, width, height, bits, palette, rows):
    stride = ((width * bits + 31) // 32) * 4
    body = bmp_info(width, height, bits, len(palette)) + b''.join(
        struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette) + rows_bottom_up(rows, stride)
    offset = 14 + 40 + 4 * len(palette)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 14 + len(body), 0, 0, offset) + body)


# swatch.bmp: 8 bits, 6 x 4. The top row holds the three greys that
# LR_LOADMAP3DCOLORS maps, then red, blue and black; the bottom row starts
# with light grey, the first pixel of the bits, which LR_LOADTRANSPARENT takes.
palette = [(192, 192, 192), (128, 128, 128), (223, 223, 223), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
rows = [bytes([0, 1, 2, 3, 4, 5]), bytes([3] * 6), bytes([4] * 6), bytes([0, 0, 0, 0, 0, 5])]
write_bmp('swatch.bmp', 6, 4, 8, palette, rows)

# rgb24.bmp: 24 bits, 5 x 3 (rows padded to 16 bytes); pixel (x, y) is
# (40 * x, 80 * y, 200).
rows = [b''.join(struct.pack('<BBB', 200, 80 * y, 40 * x) for x in range(5)) for y in range(3)]
write_bmp('rgb24.bmp', 5, 3, 24, [], rows)


def mask_rows(width, height, opaque):
    stride = ((width + 31) // 32) * 4
    rows = []
    for y in range(height):
        row = bytearray(stride)
        for x in range(width):
            if not opaque(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    return rows, stride


# app.ico: 32 x 32 with 32 bits (a red square from (8, 8) to (24, 24) on
# transparent ground) and 16 x 16 with 4 bits (all blue).
def icon_32():
    inside = lambda x, y: 8 <= x < 24 and 8 <= y < 24
    colour = [b''.join(struct.pack('<BBBB', 0, 0, 255, 255) if inside(x, y) else b'\0\0\0\0'
                       for x in range(32)) for y in range(32)]
    masks, stride = mask_rows(32, 32, inside)
    return bmp_info(32, 64, 32) + rows_bottom_up(colour, 128) + rows_bottom_up(masks, stride)


def icon_16():
    palette = [(0, 0, 0)] * 16
    palette[1] = (0, 0, 255)
    colour = [bytes([0x11] * 8) for _ in range(16)]
    masks, stride = mask_rows(16, 16, lambda x, y: True)
    return (bmp_info(16, 32, 4, 16) + b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
            + rows_bottom_up(colour, 8) + rows_bottom_up(masks, stride))


def write_group(path, kind, entries):
    head = struct.pack('<HHH', 0, kind, len(entries))
    offset = 6 + 16 * len(entries)
    dirs, data = b'', b''
    for (w, h, a, b), image in entries:
        dirs += struct.pack('<BBBBHHII', w, h, 0, 0, a, b, len(image), offset)
        offset += len(image)
        data += image
    with open(path, 'wb') as f:
        f.write(head + dirs + data)


write_group('app.ico', 1, [((32, 32, 1, 32), icon_32()), ((16, 16, 1, 4), icon_16())])


# dropper.cur: 32 x 32 monochrome, hot spot (2, 29): a black diagonal line
# from the bottom left to the top right, white elsewhere inside a band,
# transparent outside it.
def cursor_32():
    on_line = lambda x, y: x + y == 31 or x + y == 32
    in_band = lambda x, y: 29 <= x + y <= 34
    colour = []
    for y in range(32):
        row = bytearray(4)
        for x in range(32):
            if in_band(x, y) and not on_line(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        colour.append(bytes(row))
    masks, stride = mask_rows(32, 32, in_band)
    palette = struct.pack('<BBBB', 0, 0, 0, 0) + struct.pack('<BBBB', 255, 255, 255, 0)
    return bmp_info(32, 64, 1, 2) + palette + rows_bottom_up(colour, 4) + rows_bottom_up(masks, stride)


write_group('dropper.cur', 2, [((32, 32, 2, 29), cursor_32())])
