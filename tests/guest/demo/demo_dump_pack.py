#!/usr/bin/env python3
"""The demo's textures dumped (J5_TEX_DUMP) and used as a texture pack: a
run with the dumps in the user folder's pack folder presents the same
panels, frame by frame, as the run that dumped them.

  demo_dump_pack.py --program quorvane_interp --disc demo.iso --work DIR
"""
import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_packs as dp  # noqa: E402
import dolphin_frames as df  # noqa: E402

def fail(message):
    print("demo_dump_pack: " + message, file=sys.stderr)
    sys.exit(1)


# The row of the seven textured panels.
ROW_LEFT, ROW_WIDTH = df.PANELS[0], df.PANELS[-1] + df.PANEL_SIZE - df.PANELS[0]


def panel_rows(dump):
    """Frame number -> the panel row, for the panel frames whose panels are all drawn."""
    paths = [os.path.join(dump, n) for n in sorted(os.listdir(dump)) if n.endswith(".png")]
    if not paths:
        fail("no picture was presented in %s" % dump)
    numbers = [dp.frame_number(s) for s in dp.crops(paths, 128, 1, 0, 12)]
    rows = dp.crops(paths, ROW_WIDTH, df.PANEL_SIZE, ROW_LEFT, df.PANEL_TOP)
    out = {}
    for n, row in zip(numbers, rows):
        if n not in dp.PANEL_FRAMES or n in out:
            continue
        # A panel whose pipeline is still being built is not drawn that frame.
        blank = any(all(row[3 * (y * ROW_WIDTH + x):3 * (y * ROW_WIDTH + x) + 3] == bytes(df.BACKGROUND)
                        for y in range(16, 48, 4) for x in range(p - ROW_LEFT + 16, p - ROW_LEFT + 48, 4))
                    for p in df.PANELS)
        if not blank:
            out[n] = row
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--disc", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--timeout", type=float, default=150)
    args = p.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    dumps = os.path.join(args.work, "texture_dumps")

    log, plain = dp.run(args, "dump", {"J5_TEX_DUMP": dumps})
    if "texture pack " in log:
        fail("dump run: a pack was loaded")
    names = sorted(n for n in os.listdir(dumps) if n.startswith("tex1_") and n.endswith(".png")) \
        if os.path.isdir(dumps) else []
    if len(names) < len(df.PANEL_TEXTURES):
        fail("dump run: %d textures dumped in %s, fewer than the %d panels" %
                (len(names), dumps, len(df.PANEL_TEXTURES)))
    pack = os.path.join(args.work, "home", "Quorvane", "textures", "GKVE7Q")
    os.makedirs(pack)
    for n in names:
        shutil.copy(os.path.join(dumps, n), pack)

    log, packed = dp.run(args, "pack", {})
    line = "texture pack %s: %d textures\n" % (pack, len(names))
    if line not in log:
        fail("pack run: the log has no %r" % line)
    if "failed to load texture" in log:
        fail("pack run: a dumped texture did not load as a pack file")
    before, after = panel_rows(plain), panel_rows(packed)
    both = sorted(set(before) & set(after))
    if len(both) < len(dp.PANEL_FRAMES) // 2:
        fail("only %d panel frames drawn in both runs" % len(both))
    # Two runs without any pack already differ by a pixel in the first
    # frame of a scene: a few such frames with a few pixels are let
    # through, nothing more.
    loose = []
    for n in both:
        if before[n] == after[n]:
            continue
        pixels = [k // 3 for k in range(0, len(before[n]), 3) if before[n][k:k + 3] != after[n][k:k + 3]]
        i = pixels[0]
        where = "frame %d: %d pixels, first at (%d, %d): %s, was %s" % (
            n, len(pixels), ROW_LEFT + i % ROW_WIDTH, df.PANEL_TOP + i // ROW_WIDTH,
            list(after[n][3 * i:3 * i + 3]), list(before[n][3 * i:3 * i + 3]))
        if len(pixels) > 4 or n % df.SCENE_FRAMES > 1:
            fail("the dumps as a pack change the picture: " + where)
        loose.append(where)
    if len(loose) > 2:
        fail("the dumps as a pack change %d frames: %s" % (len(loose), "; ".join(loose)))
    if loose:
        print("demo_dump_pack: let through at a scene's start: " + "; ".join(loose))
    print("demo_dump_pack: %d textures dumped and loaded as a pack; %d panel frames equal" % (len(names), len(both)))


if __name__ == "__main__":
    main()
