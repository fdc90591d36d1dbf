#!/usr/bin/env python3
"""The demo's textures: small pictures drawn here and encoded in the
console's texture formats, written as files for the disc.

Each file is a 32-byte header ("GXT1", width, height, format, image bytes,
palette format, palette entries) and the image, then the palette, each
32-byte aligned. Usage: textures.py OUT_DIR
"""
import math
import os
import struct
import sys

I4, IA8, RGB565, RGB5A3, RGBA8, C8, CMPR = 0, 3, 4, 5, 6, 9, 14
TL_RGB565 = 1
SIZE = 64


def blocks(w, h, bw, bh):
    """Texel coordinates in block order: blocks left to right, top to
    bottom, texels row by row inside each."""
    for by in range(0, h, bh):
        for bx in range(0, w, bw):
            yield [(bx + x, by + y) for y in range(bh) for x in range(bw)]


def rgb565(r, g, b, a=255):
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3


def rgb5a3(r, g, b, a):
    if a >= 0xE0:
        return 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
    return (a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4


def encode_i4(px, w, h):
    out = bytearray()
    for blk in blocks(w, h, 8, 8):
        vals = [intensity(px[y][x]) >> 4 for x, y in blk]
        out += bytes(vals[i] << 4 | vals[i + 1] for i in range(0, len(vals), 2))
    return out


def intensity(p):
    r, g, b, _ = p
    return (r * 77 + g * 150 + b * 29) >> 8


def encode_ia8(px, w, h):
    out = bytearray()
    for blk in blocks(w, h, 4, 4):
        for x, y in blk:
            out += bytes((px[y][x][3], intensity(px[y][x])))
    return out


def encode_16(px, w, h, fn):
    out = bytearray()
    for blk in blocks(w, h, 4, 4):
        for x, y in blk:
            out += struct.pack(">H", fn(*px[y][x]))
    return out


def encode_rgba8(px, w, h):
    out = bytearray()
    for blk in blocks(w, h, 4, 4):
        ar = bytearray()
        gb = bytearray()
        for x, y in blk:
            r, g, b, a = px[y][x]
            ar += bytes((a, r))
            gb += bytes((g, b))
        out += ar + gb
    return out


def expand565(c):
    r, g, b = c >> 11 & 31, c >> 5 & 63, c & 31
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


def dxt1_block(texels):
    """One 4x4 sub-block, opaque: the end points are the darkest and the
    brightest texel, the first one larger so four colours are used."""
    cs = [rgb565(*t[:3]) for t in texels]
    lo = min(cs, key=lambda c: sum(expand565(c)))
    hi = max(cs, key=lambda c: sum(expand565(c)))
    if hi == lo:
        return struct.pack(">HHI", hi, lo, 0)
    if hi < lo:
        hi, lo = lo, hi
    c0, c1 = expand565(hi), expand565(lo)
    pal = [c0, c1, tuple((2 * a + b) // 3 for a, b in zip(c0, c1)), tuple((a + 2 * b) // 3 for a, b in zip(c0, c1))]
    bits = 0
    for t in texels:
        best = min(range(4), key=lambda i: sum((pal[i][k] - t[k]) ** 2 for k in range(3)))
        bits = bits << 2 | best
    return struct.pack(">HHI", hi, lo, bits)


def encode_cmpr(px, w, h):
    out = bytearray()
    for by in range(0, h, 8):
        for bx in range(0, w, 8):
            for sy, sx in ((0, 0), (0, 4), (4, 0), (4, 4)):
                texels = [px[by + sy + y][bx + sx + x] for y in range(4) for x in range(4)]
                out += dxt1_block(texels)
    return out


def encode_c8(idx, w, h):
    out = bytearray()
    for blk in blocks(w, h, 8, 4):
        out += bytes(idx[y][x] for x, y in blk)
    return out


def picture(fn):
    return [[tuple(max(0, min(255, int(v))) for v in fn(x, y)) for x in range(SIZE)] for y in range(SIZE)]


def checker(x, y):
    on = (x // 8 + y // 8) & 1
    return (240, 140, 40, 255) if on else (40, 90 + 2 * y, 220, 255)


def ramp(x, y):
    d = math.hypot(x - 31.5, y - 31.5)
    v = 4 * x if d > 20 else 255 - 3 * d
    return (v, v, v, 255)


def ring(x, y):
    d = math.hypot(x - 31.5, y - 31.5)
    a = 255 - min(255, abs(d - 22) * 40)
    return (255, 255, 255, a)


def glass(x, y):
    band = (x + y) // 16 % 3
    colours = ((255, 60, 60), (60, 255, 90), (80, 120, 255))
    return colours[band] + (96 if (x // 4) & 1 else 160,)


def photo(x, y):
    return (4 * x, 4 * y, 255 - 2 * (x + y), 255)


def tiles(x, y):
    tile = (x // 16) + 4 * (y // 16)
    shade = 1.0 - 0.5 * ((x % 16) + (y % 16)) / 30
    base = ((230, 50, 50), (50, 200, 70), (60, 80, 230), (230, 210, 60))[tile % 4]
    return tuple(c * shade for c in base) + (255,)


def palette():
    pal = []
    for i in range(256):
        t = i / 255 * 2 * math.pi
        pal.append(rgb565(int(127 + 120 * math.sin(t)), int(127 + 120 * math.sin(t + 2.1)),
                          int(127 + 120 * math.sin(t + 4.2))))
    return pal


def indices():
    return [[int(math.hypot(x - 20, y - 40) * 6 + x) & 255 for x in range(SIZE)] for y in range(SIZE)]


def pad32(b):
    return bytes(b) + bytes(-len(b) % 32)


def texture_file(fmt, image, pal_fmt=0, pal=()):
    head = b"GXT1" + struct.pack(">HHIIII", SIZE, SIZE, fmt, len(image), pal_fmt, len(pal))
    body = pad32(head) + pad32(image)
    if pal:
        body += pad32(b"".join(struct.pack(">H", c) for c in pal))
    return body


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "checker.tex": texture_file(RGB565, encode_16(picture(checker), SIZE, SIZE, rgb565)),
        "ramp.tex": texture_file(I4, encode_i4(picture(ramp), SIZE, SIZE)),
        "ring.tex": texture_file(IA8, encode_ia8(picture(ring), SIZE, SIZE)),
        "glass.tex": texture_file(RGB5A3, encode_16(picture(glass), SIZE, SIZE, rgb5a3)),
        "photo.tex": texture_file(RGBA8, encode_rgba8(picture(photo), SIZE, SIZE)),
        "tiles.tex": texture_file(CMPR, encode_cmpr(picture(tiles), SIZE, SIZE)),
        "wheel.tex": texture_file(C8, encode_c8(indices(), SIZE, SIZE), TL_RGB565, palette()),
    }
    for name, data in files.items():
        path = os.path.join(out, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
