#!/usr/bin/env python3
"""Reference pictures of the demo disc from Dolphin, an independent
renderer: it runs the demo's DOL with the disc in its drive under an Xvfb
of its own, dumps every presented frame as a PNG, and the frames asked for
(found by the frame number the demo draws into each picture) are kept as
OUT/frame_NNN.png. Then each is checked for what its scene must show, so a
demo that draws nothing, or the wrong thing, fails here before any of our
own renderer is compared with it.

  dolphin_frames.py --dolphin dolphin-emu-nogui --dol guest_demo.dol
                    --disc demo.iso --work DIR --out DIR [--frames 30,90,...]
                    [--textures DIR --decoder texture_reference.py]

With the disc's textures and zezedo's reference decoder, the 2-D scene's
panels are also compared texel by texel with the decoded textures.
"""
import argparse
import importlib.util
import os
import struct
import shutil
import signal
import subprocess
import sys
import time

WIDTH, HEIGHT = 640, 480
BACKGROUND = (20, 24, 40)
SCENE_FRAMES = 60
# The panels of the 2-D scenes: left edges, top, size.
PANELS = [24 + 86 * k for k in range(7)]
PANEL_TOP, PANEL_SIZE = 392, 64


def fail(message):
    print("dolphin_frames: " + message, file=sys.stderr)
    sys.exit(1)


def write_config(user):
    config = os.path.join(user, "Config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "Dolphin.ini"), "w") as f:
        f.write("[Core]\nEmulationSpeed = 0\nDefaultISO = %s\n[DSP]\nBackend = No Audio Output\n"
                "[Movie]\nDumpFrames = True\nDumpFramesSilent = True\n[Interface]\nConfirmStop = False\n"
                % ARGS.disc)
    with open(os.path.join(config, "GFX.ini"), "w") as f:
        f.write("[Settings]\nDumpFramesAsImages = True\nInternalResolution = 1\n"
                "InternalResolutionFrameDumps = True\nAspectRatio = 3\n")


def start_xvfb(work):
    """An X server on a free display, which it names itself."""
    read_fd, write_fd = os.pipe()
    log = open(os.path.join(work, "xvfb.log"), "w")
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                             "-noreset"],
                            pass_fds=(write_fd,), stdout=log, stderr=log)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                proc.kill()
                fail("Xvfb did not start (see %s/xvfb.log)" % work)
            number += chunk
    return proc, ":" + number.decode().strip()


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def read_rgb(path):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    if len(raw) != WIDTH * HEIGHT * 3:
        fail("%s is not a %dx%d picture" % (path, WIDTH, HEIGHT))
    return raw


def pixel(raw, x, y):
    i = 3 * (y * WIDTH + x)
    return raw[i], raw[i + 1], raw[i + 2]


def frame_number(path):
    """The ten squares at the top left; None when they are not there."""
    strip = subprocess.run(["convert", path, "-crop", "%dx1+0+12" % WIDTH, "-depth", "8", "rgb:-"], check=True,
                           capture_output=True).stdout
    if len(strip) != WIDTH * 3:
        return None
    n = 0
    for bit in range(10):
        r, g, b = pixel(strip, 12 + 12 * bit, 0)
        if min(r, g, b) > 200:
            n |= 1 << bit
        elif max(r, g, b) > 50:
            return None
    return n


def near(p, q, tol):
    return all(abs(a - b) <= tol for a, b in zip(p, q))


def count_not_background(raw, x0, y0, x1, y1):
    return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2) if not near(pixel(raw, x, y), BACKGROUND, 6))


# The panels' textures in the demo's order, and how close Dolphin's pixels
# must come to their texels: the compressed format's in-between colours
# are rounded differently by different decoders.
PANEL_TEXTURES = ["checker", "ramp", "ring", "glass", "photo", "tiles", "wheel"]
PANEL_TOLERANCE = {"tiles": 8}


def load_reference_decoder(path):
    found = importlib.util.spec_from_file_location("texture_reference", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def texels(decoder, path):
    """A disc texture decoded texel by texel by zezedo's reference decoder:
    RGBA rows."""
    with open(path, "rb") as f:
        blob = f.read()
    w, h, fmt, size, tlut_fmt, entries = struct.unpack(">HHIIII", blob[4:24])
    data = blob[32:32 + size]
    if entries:
        at = 32 + (size + 31) // 32 * 32
        out = decoder.apply_palette(fmt, w, h, 1, data, tlut_fmt, entries, blob[at:at + 2 * entries])[5]
    else:
        out = decoder.decode_tiled(fmt, w, h, 1, data)
    return w, h, out


def check_panels(raw, decoder, textures):
    """Each panel is its texture one texel a pixel, blended by its alpha
    over the background."""
    problems = []
    for k, name in enumerate(PANEL_TEXTURES):
        w, h, rgba = texels(decoder, os.path.join(textures, name + ".tex"))
        tol = PANEL_TOLERANCE.get(name, 2)
        worst, where = 0, None
        for y in range(h):
            for x in range(w):
                r, g, b, a = rgba[4 * (y * w + x):4 * (y * w + x) + 4]
                want = [(c * a + bg * (255 - a) + 127) // 255 for c, bg in zip((r, g, b), BACKGROUND)]
                got = pixel(raw, PANELS[k] + x, PANEL_TOP + y)
                d = max(abs(p - q) for p, q in zip(got, want))
                if d > worst:
                    worst, where = d, (x, y, got, tuple(want))
        if worst > tol:
            problems.append("panel %s differs from its texels by %d (texel %d,%d: %s, expected %s)" %
                            ((name, worst) + where))
    return problems


def check(frame, raw):
    """What every scene shows: the clear colour around, the cube in the
    middle; the panels in all but the first; the render-to-texture
    scene's green ground on the cube."""
    scene = frame // SCENE_FRAMES
    problems = []
    for x, y in ((600, 120), (40, 200), (600, 360)):
        if not near(pixel(raw, x, y), BACKGROUND, 2):
            problems.append("background at %d,%d is %s" % (x, y, pixel(raw, x, y)))
    middle = count_not_background(raw, 240, 160, 400, 320)
    if middle < 0.3 * 80 * 80:
        problems.append("the cube covers only %d of 6400 samples in the middle" % middle)
    for left in PANELS:
        drawn = count_not_background(raw, left + 4, PANEL_TOP + 4, left + PANEL_SIZE - 4, PANEL_TOP + PANEL_SIZE - 4)
        if scene > 0 and drawn < 0.5 * 28 * 28:
            problems.append("the panel at x %d is missing (%d samples)" % (left, drawn))
        if scene == 0 and drawn > 0:
            problems.append("the first scene has a panel at x %d" % left)
    if scene == 0:
        # Lit: the checker's orange squares are bright on the faces that
        # face the light and dark on those that do not.
        oranges = [pixel(raw, x, y) for y in range(120, 360, 2) for x in range(200, 440, 2)]
        oranges = [p for p in oranges if p[0] > p[1] > p[2] and p[0] > 2 * p[2] + 20]
        bright = sum(1 for p in oranges if p[0] > 200)
        dark = sum(1 for p in oranges if p[0] < 150)
        if len(oranges) < 500 or bright < 0.1 * len(oranges) or dark < 0.1 * len(oranges):
            problems.append("the cube is not lit: of %d orange samples %d bright, %d dark" %
                            (len(oranges), bright, dark))
    if scene == 3:
        green = sum(1 for y in range(160, 320, 2) for x in range(240, 400, 2)
                    if pixel(raw, x, y)[1] > pixel(raw, x, y)[0] + 30 and pixel(raw, x, y)[1] > pixel(raw, x, y)[2])
        if green < 500:
            problems.append("the copied picture's ground is not on the cube (%d green samples)" % green)
    return problems


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--dolphin", required=True)
    p.add_argument("--dol", required=True)
    p.add_argument("--disc", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--frames", default="30,90,150,210")
    p.add_argument("--timeout", type=float, default=90)
    p.add_argument("--textures", help="the disc's texture files, to check the panels texel by texel")
    p.add_argument("--decoder", help="zezedo's reference texture decoder (texture_reference.py)")
    ARGS = p.parse_args()
    wanted = sorted(int(f) for f in ARGS.frames.split(","))

    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    os.makedirs(ARGS.out, exist_ok=True)
    user = os.path.join(ARGS.work, "user")
    write_config(user)
    dumps = os.path.join(user, "Dump", "Frames")

    xvfb, display = start_xvfb(ARGS.work)
    env = dict(os.environ, DISPLAY=display, HOME=ARGS.work)
    log = open(os.path.join(ARGS.work, "dolphin.log"), "w")
    dolphin = subprocess.Popen([ARGS.dolphin, "-u", user, "-p", "x11", "-v", "OGL", "-e", ARGS.dol],
                               env=env, stdout=log, stderr=log)
    found = {}
    seen = set()
    deadline = time.monotonic() + ARGS.timeout
    try:
        # A dump is complete once a later one exists: read all but the newest.
        while len(found) < len(wanted) and time.monotonic() < deadline and dolphin.poll() is None:
            time.sleep(0.2)
            names = sorted((n for n in os.listdir(dumps) if n.endswith(".png")) if os.path.isdir(dumps) else [],
                           key=lambda n: int(n[len("framedump_"):-4]))
            for name in names[:-1]:
                if name in seen:
                    continue
                seen.add(name)
                n = frame_number(os.path.join(dumps, name))
                if n in wanted and n not in found:
                    found[n] = os.path.join(dumps, name)
    finally:
        stop(dolphin)
        stop(xvfb)
    missing = [f for f in wanted if f not in found]
    if missing:
        fail("Dolphin presented %d frames, none of them frame %s (see %s)" % (len(seen), missing, ARGS.work))
    problems = []
    for f in wanted:
        target = os.path.join(ARGS.out, "frame_%03d.png" % f)
        shutil.copyfile(found[f], target)
        raw = read_rgb(target)
        problems += ["frame %d: %s" % (f, why) for why in check(f, raw)]
        if ARGS.textures and ARGS.decoder and f // SCENE_FRAMES == 1:
            decoder = load_reference_decoder(ARGS.decoder)
            problems += ["frame %d: %s" % (f, why) for why in check_panels(raw, decoder, ARGS.textures)]
    if problems:
        fail("Dolphin's pictures lack what the scenes draw:\n  " + "\n  ".join(problems))
    print("dolphin_frames: frames %s from Dolphin in %s" % (",".join(map(str, wanted)), ARGS.out))


if __name__ == "__main__":
    main()
