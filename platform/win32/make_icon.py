#!/usr/bin/env python3
"""Draws cliptidy.ico: a clipboard holding lines in ascending length, at 16 and 32 pixels.

Run it from this folder after changing the drawing; the icon it writes is kept in the repository.
"""
import struct

BOARD = (150, 96, 52, 255)
PAPER = (250, 250, 246, 255)
CLIP = (176, 182, 190, 255)
CLIP_EDGE = (96, 102, 110, 255)
LINE = (40, 96, 200, 255)


def inside(box, x, y, radius=0.0):
    left, top, right, bottom = box
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """The colour at a point of the 32 by 32 drawing, or None where it is transparent."""
    if inside((12, 2, 20, 8), x, y, 2):
        return CLIP_EDGE if not inside((13, 3, 19, 7), x, y, 1.5) else CLIP
    for i, length in enumerate((6, 10, 14)):
        if inside((10, 12 + 6 * i, 10 + length, 14 + 6 * i), x, y, 1):
            return LINE
    if inside((8, 6, 24, 30), x, y, 1):
        return PAPER
    if inside((4, 4, 28, 32), x, y, 3):
        return BOARD
    return None


def render(size, samples=4):
    """Rows of BGRA pixels, top row first, averaged over samples x samples points each."""
    scale = 32 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) * scale,
                                  (py + (sy + 0.5) / samples) * scale)
                    if c:
                        for k in range(3):
                            total[k] += c[k] * c[3]
                        total[3] += c[3]
            n = samples * samples
            alpha = total[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                r, g, b = (round(total[k] / total[3]) for k in range(3))
                row.append((b, g, r, round(alpha)))
        rows.append(row)
    return rows


def icon_image(size):
    rows = render(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes(p for pixel in row for p in pixel) for row in reversed(rows))
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = b''
    for row in reversed(rows):
        bits = 0
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits |= 1 << (mask_row_bytes * 8 - 1 - x)
        mask += bits.to_bytes(mask_row_bytes, 'big')
    return header + pixels + mask


def main():
    images = [(size, icon_image(size)) for size in (16, 32)]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b''
    for size, image in images:
        entries += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open('cliptidy.ico', 'wb') as out:
        out.write(directory + entries + b''.join(image for _, image in images))


if __name__ == '__main__':
    main()
