#!/usr/bin/env python3
"""Reference decoder for GX textures and palettes, checked against the layer's.

Written from the console's storage format texel by texel: each output texel
finds its own block and its own bits, where the layer walks blocks. Random
textures of every format and level chain, edge blocks of the compressed
formats, palettes, short buffers and reserved formats go through
texture_convert_tool; every result must match byte for byte.

usage: texture_reference.py TOOL [--seed N]
"""

import argparse
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

# Storage of each format: block width, block height, block bytes, bits per texel.
TILED = {
    0x0: (8, 8, 32, 4),    # I4
    0x1: (8, 4, 32, 8),    # I8
    0x2: (8, 4, 32, 8),    # IA4
    0x3: (4, 4, 32, 16),   # IA8
    0x4: (4, 4, 32, 16),   # RGB565
    0x5: (4, 4, 32, 16),   # RGB5A3
    0x6: (4, 4, 64, 32),   # RGBA8, split into AR and GB halves
    0x8: (8, 8, 32, 4),    # C4
    0x9: (8, 4, 32, 8),    # C8
    0xA: (4, 4, 32, 16),   # C14X2
    0xE: (8, 8, 32, 4),    # CMPR, four 4x4 sub-blocks
    0x4E: (4, 4, 8, 4),    # host BC1
}
INDEXED = (0x8, 0x9, 0xA)
R8_PC, RG8_PC, RGBA8_PC, BC1_PC = 0x41, 0x43, 0x46, 0x4E
FORMATS = [0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x8, 0x9, 0xA, 0xE, R8_PC, RG8_PC, RGBA8_PC, BC1_PC]
RESERVED = [0x7, 0xB, 0xC, 0xD, 0xF, 0x11, 0x28, 0x40]


def widen(value, bits):
    """A channel of `bits` bits to 8 by repeating its bit pattern."""
    pattern = format(value, "0{}b".format(bits))
    return int((pattern * 8)[:8], 2)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def levels(width, height, mips):
    out = []
    for _ in range(mips):
        out.append((width, height))
        width = width // 2 if width > 1 else width
        height = height // 2 if height > 1 else height
    return out


def level_bytes(fmt, w, h):
    if fmt == R8_PC:
        return w * h
    if fmt == RG8_PC:
        return w * h * 2
    if fmt == RGBA8_PC:
        return w * h * 4
    bw, bh, size, _ = TILED[fmt]
    return -(-w // bw) * -(-h // bh) * size


def source_size(fmt, w, h, mips):
    return sum(level_bytes(fmt, lw, lh) for lw, lh in levels(w, h, mips))


def rgb565(v):
    return (widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5), 255)


def rgb5a3(v):
    if v & 0x8000:
        return (widen((v >> 10) & 31, 5), widen((v >> 5) & 31, 5), widen(v & 31, 5), 255)
    return (widen((v >> 8) & 15, 4), widen((v >> 4) & 15, 4), widen(v & 15, 4), widen((v >> 12) & 7, 3))


def ia8(v):
    i = v & 0xFF
    return (i, i, i, v >> 8)


def block_colours(c0, c1, console):
    a, b = rgb565(c0), rgb565(c1)
    if c0 > c1:
        c2 = tuple((5 * a[k] + 3 * b[k]) // 8 for k in range(3)) + (255,)
        c3 = tuple((3 * a[k] + 5 * b[k]) // 8 for k in range(3)) + (255,)
    else:
        c2 = tuple((a[k] + b[k]) // 2 for k in range(3)) + (255,)
        c3 = c2[:3] + (0,) if console else (0, 0, 0, 0)
    return [a, b, c2, c3]


def texel(fmt, block, tx, ty):
    """Output of texel (tx, ty) of one block: an RGBA tuple, or an index."""
    bw, _, _, bpp = TILED[fmt]
    n = ty * bw + tx
    if fmt == 0x6:
        a, r = block[2 * n], block[2 * n + 1]
        g, b = block[32 + 2 * n], block[33 + 2 * n]
        return (r, g, b, a)
    if fmt == 0xE:
        sub = block[8 * ((ty // 4) * 2 + tx // 4):][:8]
        colours = block_colours(sub[0] << 8 | sub[1], sub[2] << 8 | sub[3], True)
        return colours[(sub[4 + ty % 4] >> (6 - 2 * (tx % 4))) & 3]
    if fmt == BC1_PC:
        c0, c1, bits = struct.unpack("<HHI", block)
        return block_colours(c0, c1, False)[(bits >> (2 * n)) & 3]
    bit = n * bpp
    if bpp == 4:
        v = (block[bit // 8] >> (4 - bit % 8)) & 15
    elif bpp == 8:
        v = block[n]
    else:
        v = block[2 * n] << 8 | block[2 * n + 1]
    if fmt == 0x0:
        return (widen(v, 4),) * 4
    if fmt == 0x1:
        return (v,) * 4
    if fmt == 0x2:
        i = widen(v & 15, 4)
        return (i, i, i, widen(v >> 4, 4))
    if fmt == 0x3:
        return ia8(v)
    if fmt == 0x4:
        return rgb565(v)
    if fmt == 0x5:
        return rgb5a3(v)
    if fmt == 0xA:
        return v & 0x3FFF
    return v  # C4, C8


def decode_tiled(fmt, w, h, mips, data):
    bw, bh, size, _ = TILED[fmt]
    out = bytearray()
    start = 0
    for lw, lh in levels(w, h, mips):
        per_row = -(-lw // bw)
        for y in range(lh):
            for x in range(lw):
                offset = start + ((y // bh) * per_row + x // bw) * size
                if offset + size > len(data):
                    v = 0 if fmt in INDEXED else (0, 0, 0, 0)
                else:
                    v = texel(fmt, data[offset:offset + size], x % bw, y % bh)
                out += struct.pack("<H", v) if fmt in INDEXED else bytes(v)
        start += level_bytes(fmt, lw, lh)
    if mips == 0:
        out = bytearray(w * h * (2 if fmt in INDEXED else 4))
    return bytes(out)


def box_reduce(pixels, w, h):
    nw, nh = (w // 2 if w > 1 else w), (h // 2 if h > 1 else h)
    out = bytearray(nw * nh * 4)
    for y in range(nh):
        ys = (min(2 * y, h - 1), min(min(2 * y, h - 1) + 1, h - 1))
        for x in range(nw):
            xs = (min(2 * x, w - 1), min(min(2 * x, w - 1) + 1, w - 1))
            for c in range(4):
                total = sum(pixels[(yy * w + xx) * 4 + c] for yy in ys for xx in xs)
                out[(y * nw + x) * 4 + c] = (total + 2) >> 2
    return bytes(out), nw, nh


def arbitrary_mips(w, h, mips, rgba):
    if mips < 2:
        return False
    dims = levels(w, h, mips)
    starts = [0]
    for lw, lh in dims:
        starts.append(starts[-1] + lw * lh * 4)
    reference, rw, rh = rgba[:w * h * 4], w, h
    total = f32(0.0)
    for k in range(1, mips):
        reference, rw, rh = box_reduce(reference, rw, rh)
        stored = rgba[starts[k]:starts[k + 1]]
        e = float(sum((s - r) ** 2 for s, r in zip(stored, reference)))
        score = math.sqrt(e / (rw * rh * 4)) / 2.56
        total = f32(total + f32(score))
    return f32(total / (mips - 1)) > 15.0


def reference(kind, flags, fmt, w, h, mips, data, palette=None):
    """(GPU format name, width, height, mips, arbitrary flag, bytes)."""
    bc, swizzle = bool(flags & 1), bool(flags & 2)
    if kind == 2:
        return ("RGBA8Unorm", w, 1, 1, False, decode_palette(fmt, w, data))
    if kind == 1:
        return apply_palette(fmt, w, h, mips, data, *palette)
    texels = sum(lw * lh for lw, lh in levels(w, h, mips)) if mips else w * h
    need = source_size(fmt, w, h, mips) if fmt in FORMATS else 0
    padded = data[:need] + bytes(max(0, need - len(data)))

    def passed(name):
        return (name, w, h, mips, False, b"" if len(data) >= need else padded)

    if fmt == RGBA8_PC:
        return passed("RGBA8Unorm")
    if fmt == BC1_PC and bc:
        return passed("BC1RGBAUnorm")
    if fmt in (R8_PC, RG8_PC):
        if swizzle:
            return passed("R8Unorm" if fmt == R8_PC else "RG8Unorm")
        step = 1 if fmt == R8_PC else 2
        out = bytearray(texels * 4)
        for i in range(texels if mips else 0):
            unit = data[i * step:(i + 1) * step]
            if len(unit) == step:
                out[4 * i:4 * i + 4] = bytes([unit[0]] * 3 + [unit[-1]])
        return ("RGBA8Unorm", w, h, mips, False, bytes(out))
    if fmt not in TILED:
        return ("RGBA8Unorm", w, h, mips, False, bytes(texels * 4))
    out = decode_tiled(fmt, w, h, mips, data)
    if fmt in INDEXED:
        return ("R16Sint", w, h, mips, False, out)
    arbitrary = fmt < 0x40 and arbitrary_mips(w, h, mips, out)
    return ("RGBA8Unorm", w, h, mips, arbitrary, out)


def decode_palette(fmt, entries, data):
    rule = {3: ia8, 4: rgb565, 5: rgb5a3}.get(fmt)
    out = bytearray(entries * 4)
    for i in range(entries):
        if rule and 2 * i + 2 <= len(data):
            out[4 * i:4 * i + 4] = bytes(rule(data[2 * i] << 8 | data[2 * i + 1]))
    return bytes(out)


def apply_palette(fmt, w, h, mips, data, tlut_fmt, entries, tlut):
    empty = ("Undefined", 0, 0, 1, False, b"")
    if fmt not in INDEXED:
        return empty
    indices = decode_tiled(fmt, w, h, mips, data)
    if not indices or entries == 0:
        return empty
    colours = decode_palette(min(tlut_fmt, 2) + 3, entries, tlut)
    out = bytearray()
    for (i,) in struct.iter_unpack("<H", indices):
        out += colours[4 * i:4 * i + 4] if i < entries else bytes(4)
    return ("RGBA8Unorm", w, h, mips, arbitrary_mips(w, h, mips, out), bytes(out))


def encode_rgba8(w, h, pixels):
    """One RGBA8 level in the console's tiles: AR pairs, then GB pairs."""
    out = bytearray(level_bytes(0x6, w, h))
    for y in range(h):
        for x in range(w):
            block = (y // 4) * -(-w // 4) + x // 4
            n = (y % 4) * 4 + x % 4
            r, g, b, a = pixels[(y * w + x) * 4:(y * w + x) * 4 + 4]
            out[block * 64 + 2 * n:block * 64 + 2 * n + 2] = bytes([a, r])
            out[block * 64 + 32 + 2 * n:block * 64 + 34 + 2 * n] = bytes([g, b])
    return bytes(out)


def cmpr_edge_blocks(rng):
    """CMPR blocks whose sub-blocks have c0 = c1, c0 < c1 and c0 > c1."""
    blocks = bytearray()
    for order in ("equal", "less", "greater", "mixed"):
        for sub in range(4):
            c0, c1 = rng.randrange(1, 0xFFFF), rng.randrange(1, 0xFFFF)
            kind = order if order != "mixed" else ("equal", "less", "greater", "equal")[sub]
            if kind == "equal":
                c1 = c0
            elif (kind == "less") != (c0 < c1):
                c0, c1 = c1, c0
            if c0 == c1 and kind != "equal":
                c1 = c0 - 1 if kind == "greater" else c0 + 1
            blocks += struct.pack(">HH", c0, c1) + bytes(rng.randrange(256) for _ in range(4))
    return bytes(blocks)


def cases(rng):
    sizes = [(1, 1, 1), (10, 6, 1), (8, 8, 2), (16, 16, 5), (13, 7, 4), (3, 17, 3), (64, 32, 7), (9, 9, 0)]

    def random_bytes(n):
        return bytes(rng.randrange(256) for _ in range(n))

    for fmt in FORMATS:
        for flags in ((0, 1, 2, 3) if fmt >= 0x40 else (0,)):
            for w, h, mips in sizes:
                need = source_size(fmt, w, h, mips)
                yield ("random", 0, flags, fmt, w, h, mips, random_bytes(need + rng.randrange(3)))
            # A buffer cut short inside the chain.
            need = source_size(fmt, 16, 16, 3)
            yield ("short", 0, flags, fmt, 16, 16, 3, random_bytes(rng.randrange(need)))
    yield ("cmpr edges", 0, 0, 0xE, 16, 8, 1, cmpr_edge_blocks(rng))
    bc1 = bytearray()
    for _ in range(8):
        c0, c1 = rng.randrange(0x10000), rng.randrange(0x10000)
        c0, c1 = rng.choice([(c0, c0), (min(c0, c1), max(c0, c1)), (max(c0, c1), min(c0, c1))])
        bc1 += struct.pack("<HHI", c0, c1, rng.randrange(1 << 32))
    yield ("bc1 edges", 0, 0, BC1_PC, 8, 16, 1, bytes(bc1))
    # A chain whose lower levels are reductions of level 0, and one whose are not.
    w, h, mips = 32, 16, 5
    pixels, chain, lw, lh = random_bytes(w * h * 4), b"", w, h
    for _ in range(mips):
        chain += encode_rgba8(lw, lh, pixels)
        pixels, lw, lh = box_reduce(pixels, lw, lh)
    yield ("reduced chain", 0, 0, 0x6, w, h, mips, chain)
    for fmt in RESERVED:
        yield ("reserved", 0, 0, fmt, 12, 5, 2, random_bytes(200))
    for fmt in INDEXED:
        for tlut_fmt in (0, 1, 2, 3):
            for entries in (0, 1, 6, 16, 200):
                w, h, mips = rng.choice([(8, 8, 1), (10, 6, 3), (16, 4, 2)])
                need = source_size(fmt, w, h, mips)
                if fmt == 0xA:
                    # Mostly indices near the palette's end, some past it.
                    data = b"".join(struct.pack(">H", rng.randrange(4) << 14 | rng.randrange(entries + 4))
                                    for _ in range(need // 2))
                else:
                    data = random_bytes(need)
                tlut = random_bytes(entries * 2 - rng.choice([0, 0, 1, 3]) if entries else 0)
                yield ("palette", 1, 0, fmt, w, h, mips, data, (tlut_fmt, entries, tlut))
    yield ("not indexed", 1, 0, 0x4, 8, 8, 1, random_bytes(128), (1, 4, random_bytes(8)))
    for fmt in (3, 4, 5, 6):
        yield ("tlut", 2, 0, fmt, 37, 1, 1, random_bytes(74 - (fmt == 5) * 5), None)


def write_case(out, case):
    _, kind, flags, fmt, w, h, mips, data = case[:8]
    out += struct.pack("<6I", kind, flags, fmt, w, h, mips) + struct.pack("<I", len(data)) + data
    if kind == 1:
        tlut_fmt, entries, tlut = case[8]
        out += struct.pack("<3I", tlut_fmt, entries, len(tlut)) + tlut


def read_results(blob):
    pos = 0
    while pos < len(blob):
        (n,) = struct.unpack_from("<I", blob, pos)
        name = blob[pos + 4:pos + 4 + n].decode()
        pos += 4 + n
        w, h, mips, arb, size = struct.unpack_from("<3IBI", blob, pos)
        pos += 17
        yield (name, w, h, mips, bool(arb), blob[pos:pos + size])
        pos += size


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--seed", type=int, default=int(os.environ.get("QV_TEXTURE_SEED", "4301")))
    args = parser.parse_args()
    rng = random.Random(args.seed)
    all_cases = list(cases(rng))
    blob = bytearray()
    for case in all_cases:
        write_case(blob, case)
    with tempfile.TemporaryDirectory() as tmp:
        case_path, result_path = os.path.join(tmp, "cases.bin"), os.path.join(tmp, "results.bin")
        with open(case_path, "wb") as f:
            f.write(blob)
        subprocess.run([args.tool, case_path, result_path], check=True, stderr=subprocess.DEVNULL)
        with open(result_path, "rb") as f:
            results = list(read_results(f.read()))
    if len(results) != len(all_cases):
        print("expected {} results, got {}".format(len(all_cases), len(results)))
        return 1
    failures = 0
    seen = {"arbitrary": 0, "not arbitrary": 0}
    for case, got in zip(all_cases, results):
        label, kind, flags, fmt, w, h, mips, data = case[:8]
        want = reference(kind, flags, fmt, w, h, mips, data, case[8] if len(case) > 8 else None)
        if want[4] and mips >= 2:
            seen["arbitrary"] += 1
        elif mips >= 2 and fmt == 0x6:
            seen["not arbitrary"] += 1
        if got != want:
            failures += 1
            where = first_difference(got[5], want[5])
            print("{} kind {} format 0x{:X} {}x{} mips {} flags {}: got {} want {}; bytes differ at {} "
                  "(got {} want {})".format(label, kind, fmt, w, h, mips, flags, got[:5], want[:5], where,
                                            got[5][where:where + 8].hex(), want[5][where:where + 8].hex()))
    if not seen["arbitrary"] or not seen["not arbitrary"]:
        print("the cases did not reach both outcomes of the mip check: {}".format(seen))
        failures += 1
    print("{} cases, {} mismatches (seed {})".format(len(all_cases), failures, args.seed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
