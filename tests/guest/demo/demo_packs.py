#!/usr/bin/env python3
"""The demo booted with a texture pack in the user folder's pack folder, its
presented pictures read back (J5_FRAME_DUMP):

- with the pack on, the checker panel shows the pack's picture (a 128x128
  PNG of four coloured quarters, named after the disc texture's XXH64 as
  xxhsum computes it), until the texture-pack hotkey hides the pack
  (J5_TEXTURE_TOGGLE_TEST): from the next frame on, the disc's own texels;
- a broken pack file (named after the ramp texture) is named in the log and
  the ramp keeps its texels;
- with custom_textures off, every frame shows the disc's own texels.

  demo_packs.py --program quorvane_interp --disc demo.iso --textures DIR
                --decoder texture_reference.py --work DIR
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dolphin_frames as df  # noqa: E402

CHECKER, RAMP = 0, 1  # panel indices
QUARTERS = {(0, 0): (230, 30, 30), (1, 0): (30, 200, 60), (0, 1): (40, 60, 220), (1, 1): (240, 220, 40)}
# Scenes 1 to 3 draw the panels.
PANEL_FRAMES = range(60, 240)


def fail(message):
    print("demo_packs: " + message, file=sys.stderr)
    sys.exit(1)


def write_png(path, w, h, colour):
    rows = b"".join(b"\0" + b"".join(bytes(colour(x, y)) for x in range(w)) for y in range(h))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pack_name(texture):
    """Dolphin's name of a disc texture: its size, the XXH64 of its texels
    (xxhsum's, not ours) and its format."""
    with open(texture, "rb") as f:
        blob = f.read()
    w, h, fmt, size = struct.unpack(">HHII", blob[4:16])
    out = subprocess.run(["xxhsum", "-H1", "-"], input=blob[32:32 + size], check=True, capture_output=True).stdout
    return "tex1_%dx%d_%s_%d" % (w, h, out.split()[0].decode(), fmt)


def run(args, name, extra):
    work = os.path.join(args.work, name)
    dump, home = os.path.join(work, "dump"), os.path.join(args.work, "home")
    os.makedirs(dump)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, J5_HEADLESS="1", J5_LOG_STDERR="1", J5_NO_CARD="1",
               J5_NO_AUDIO="1", J5_WINDOW="640x480", J5_CACHE_DIR=os.path.join(args.work, "cache"),
               J5_FRAME_DUMP=dump, J5_TEXTURES="1", **extra)
    env.pop("J5_NO_GFX", None)
    log_path = os.path.join(work, "program.log")
    with open(log_path, "w") as log:
        try:
            rc = subprocess.run([args.program, "--disc", args.disc], env=env, stdout=log, stderr=log,
                                timeout=args.timeout).returncode
        except subprocess.TimeoutExpired:
            fail("%s: the program did not end within %d s (see %s)" % (name, args.timeout, log_path))
    if rc != 0:
        fail("%s: the program ended with %d (see %s)" % (name, rc, log_path))
    with open(log_path) as f:
        return f.read(), dump


def crops(paths, w, h, x, y):
    """The same rectangle of every picture, with one ImageMagick run."""
    raw = subprocess.run(["convert"] + paths + ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                                                "rgb:-"], check=True, capture_output=True).stdout
    n = w * h * 3
    if len(raw) != n * len(paths):
        fail("ImageMagick gave %d bytes for %d pictures" % (len(raw), len(paths)))
    return [raw[i * n:(i + 1) * n] for i in range(len(paths))]


def frame_number(strip):
    n = 0
    for bit in range(10):
        p = strip[3 * (12 + 12 * bit):3 * (12 + 12 * bit) + 3]
        if min(p) > 200:
            n |= 1 << bit
        elif max(p) > 50:
            return None
    return n


def panels(dump):
    """Frame number -> (checker panel, ramp panel), for the panel frames."""
    paths = [os.path.join(dump, n) for n in sorted(os.listdir(dump)) if n.endswith(".png")]
    if not paths:
        fail("no picture was presented in %s" % dump)
    numbers = [frame_number(s) for s in crops(paths, 128, 1, 0, 12)]
    checker = crops(paths, df.PANEL_SIZE, df.PANEL_SIZE, df.PANELS[CHECKER], df.PANEL_TOP)
    ramp = crops(paths, df.PANEL_SIZE, df.PANEL_SIZE, df.PANELS[RAMP], df.PANEL_TOP)
    out = {}
    for n, c, r in zip(numbers, checker, ramp):
        if n in PANEL_FRAMES and n not in out:
            out[n] = (c, r)
    missing = [n for n in PANEL_FRAMES if n not in out]
    if len(missing) > len(PANEL_FRAMES) // 2:
        fail("only %d of the panel frames were found in %s" % (len(out), dump))
    return out


def difference(panel, want):
    """The largest channel difference between a panel and what it should be."""
    worst = 0
    for y in range(df.PANEL_SIZE):
        for x in range(df.PANEL_SIZE):
            i = 3 * (y * df.PANEL_SIZE + x)
            worst = max(worst, max(abs(a - b) for a, b in zip(panel[i:i + 3], want(x, y))))
    return worst


def texel_picture(decoder, path):
    """What a panel of that disc texture shows: its texels over the background."""
    w, _, rgba = df.texels(decoder, path)

    def want(x, y):
        r, g, b, a = rgba[4 * (y * w + x):4 * (y * w + x) + 4]
        return [(c * a + bg * (255 - a) + 127) // 255 for c, bg in zip((r, g, b), df.BACKGROUND)]
    return want


def kind(panel, original):
    # A panel whose pipeline is still being built is not drawn that frame.
    if difference(panel, lambda x, y: df.BACKGROUND) <= 2:
        return "absent"
    if difference(panel, lambda x, y: QUARTERS[(x // 32, y // 32)]) <= 1:
        return "pack"
    if difference(panel, original) <= 2:
        return "disc"
    return "neither"


def toggle_time(log, toggle):
    """When the hotkey falls in the middle of the panel frames (frame 150),
    by the demo's own clock in this run: its last frame's time and its
    average frame time place its frames."""
    end = re.search(r"\[ *([0-9.]+) game  \] gx: 240 frames", log)
    average = re.search(r"frame time: 240 frames, average ([0-9]+) us", log)
    pressed = re.search(r"\[ *([0-9.]+) hotkey\] texture toggle test", log)
    if not (end and average and pressed):
        return toggle * 2
    first_tick = float(pressed.group(1)) - toggle
    return max(0.1, float(end.group(1)) - 90 * int(average.group(1)) / 1e6 - first_tick)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--disc", required=True)
    p.add_argument("--textures", required=True)
    p.add_argument("--decoder", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--toggle", type=float, default=3.0, help="seconds to the hotkey")
    p.add_argument("--timeout", type=float, default=150)
    args = p.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    decoder = df.load_reference_decoder(args.decoder)
    checker_texels = texel_picture(decoder, os.path.join(args.textures, "checker.tex"))
    ramp_texels = texel_picture(decoder, os.path.join(args.textures, "ramp.tex"))

    pack = os.path.join(args.work, "home", "Quorvane", "textures", "GKVE7Q")
    os.makedirs(pack)
    write_png(os.path.join(pack, pack_name(os.path.join(args.textures, "checker.tex")) + ".png"), 128, 128,
              lambda x, y: QUARTERS[(x // 64, y // 64)])
    broken = os.path.join(pack, pack_name(os.path.join(args.textures, "ramp.tex")) + ".png")
    with open(broken, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n not a picture after all")

    problems = []
    # The pack on, hidden by the hotkey part way. The hotkey's time is guest
    # time, and a loaded machine draws the demo's frames later: should it
    # fall outside the panel frames, it is tried again at the time the run's
    # own clock points to.
    toggle = args.toggle
    for attempt in range(3):
        log, dump = run(args, "pack%d" % attempt, {"J5_TEXTURE_TOGGLE_TEST": "%.3f" % toggle})
        shown = panels(dump)
        kinds = [(n, kind(c, checker_texels)) for n, (c, _) in sorted(shown.items())]
        seen = set(k for _, k in kinds if k != "absent")
        if seen != {"disc"} and seen != {"pack"}:
            break
        toggle = toggle_time(log, toggle)
    for line in ("texture pack %s: 2 textures\n" % pack, "texture toggle test\n",
                 "texture packs hidden by the hotkey\n", "TEXTURE PACKS OFF\n",
                 "failed to load texture %s" % broken):
        if line not in log:
            problems.append("pack run: the log has no %r" % line)
    order = "".join({"pack": "p", "disc": "d", "neither": "?", "absent": "-"}[k] for _, k in kinds)
    drawn = [(n, k) for n, k in kinds if k != "absent"]
    shown_order = "".join(order.split("-"))
    first_disc = shown_order.find("d")
    if ("?" in order or first_disc <= 0 or "p" in shown_order[first_disc:] or
            len(drawn) < len(kinds) - 3):
        problems.append("pack run: the checker panel by frame from %d (p pack, d disc, ? neither, - not drawn): %s" %
                        (kinds[0][0], order))
    else:
        print("demo_packs: the pack's picture in frames %d-%d, the disc's from frame %d on" %
              (drawn[0][0], drawn[first_disc - 1][0], drawn[first_disc][0]))
    for n, (c, r) in shown.items():
        if kind(c, checker_texels) != "absent" and difference(r, ramp_texels) > 2:
            problems.append("pack run: frame %d's ramp panel is not its texels" % n)
            break

    # custom_textures off: the disc's texels throughout, nothing loaded.
    log, dump = run(args, "off", {"J5_SET": "custom_textures=0"})
    off = panels(dump)
    if "texture pack " in log:
        problems.append("custom_textures off: a pack was loaded")
    wrong = [n for n, (c, _) in sorted(off.items()) if kind(c, checker_texels) not in ("disc", "absent")]
    if wrong:
        problems.append("custom_textures off: frames %s do not show the disc's checker" % wrong[:10])
    print("demo_packs: custom_textures off: %d panel frames, the disc's texels in all" % len(off))

    if problems:
        fail("\n  ".join([""] + problems))
    print("demo_packs: ok")


if __name__ == "__main__":
    main()
