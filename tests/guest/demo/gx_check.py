#!/usr/bin/env python3
"""A still GX picture (guest/gx_check) drawn by our program and by Dolphin,
sampled where its values were worked out by hand: one light in four bands
and range-adjusted fog along a row. Each sample must be within a step of
the hand value in our picture and within a step of Dolphin's.

  gx_check.py --program quorvane_interp --disc gx_check.iso --dol gx_check.dol
              --dolphin dolphin-emu-nogui --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dolphin_frames as df  # noqa: E402

# (x, y, grey in 8-bit steps). The light: specular a = N.H = 0.8 with the
# diffuse function off, 0.64 / (8 - 7 * 0.64); with it on, the distance
# terms (2, 0, 3) normalised, times the diffuse 1 / sqrt(3); behind the
# surface a = 0, 0.5 / 2; no attenuation, the diffuse alone.
LIGHT = [(80, 120, 46.36), (240, 120, 86.67), (400, 120, 63.75), (560, 120, 147.22)]
# The fog: 255 * 0.5 * depth 0.5 * the column's range factor
# sqrt(d^2 + K^2) / K, d from the centre at x = -0.5, K between the two
# factors d falls between (t = 9 - 9d).
FOG = [(0, 360, 66.67), (80, 360, 64.16), (160, 360, 63.75), (320, 360, 66.73), (400, 360, 78.17),
       (480, 360, 142.73), (560, 360, 171.84), (639, 360, 201.41)]


def fail(message):
    print("gx_check: " + message, file=sys.stderr)
    sys.exit(1)


def dolphin_picture(args):
    """The fifth picture Dolphin presents (the program shows the same one
    every frame)."""
    user = os.path.join(args.work, "user")
    config = os.path.join(user, "Config")
    os.makedirs(config)
    with open(os.path.join(config, "Dolphin.ini"), "w") as f:
        f.write("[Core]\nEmulationSpeed = 0\n[DSP]\nBackend = No Audio Output\n"
                "[Movie]\nDumpFrames = True\nDumpFramesSilent = True\n[Interface]\nConfirmStop = False\n")
    with open(os.path.join(config, "GFX.ini"), "w") as f:
        f.write("[Settings]\nDumpFramesAsImages = True\nInternalResolution = 1\n"
                "InternalResolutionFrameDumps = True\nAspectRatio = 3\n")
    dumps = os.path.join(user, "Dump", "Frames")
    xvfb, display = df.start_xvfb(args.work)
    log = open(os.path.join(args.work, "dolphin.log"), "w")
    dolphin = subprocess.Popen([args.dolphin, "-u", user, "-p", "x11", "-v", "OGL", "-e", args.dol],
                               env=dict(os.environ, DISPLAY=display, HOME=args.work), stdout=log, stderr=log)
    wanted = os.path.join(dumps, "framedump_5.png")
    later = os.path.join(dumps, "framedump_6.png")  # the fifth is complete once the sixth exists
    deadline = time.monotonic() + args.timeout
    try:
        while not os.path.exists(later) and time.monotonic() < deadline and dolphin.poll() is None:
            time.sleep(0.2)
    finally:
        df.stop(dolphin)
        df.stop(xvfb)
    if not os.path.exists(later):
        fail("Dolphin presented fewer than six pictures (see %s/dolphin.log)" % args.work)
    return df.read_rgb(wanted)


def our_picture(args):
    dump = os.path.join(args.work, "dump")
    home = os.path.join(args.work, "home")
    os.makedirs(dump)
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, J5_HEADLESS="1", J5_LOG_STDERR="1", J5_NO_CARD="1",
               J5_NO_AUDIO="1", J5_WINDOW="640x480", J5_CACHE_DIR=os.path.join(args.work, "cache"), J5_FRAME_DUMP=dump)
    env.pop("J5_NO_GFX", None)
    with open(os.path.join(args.work, "program.log"), "w") as log:
        try:
            rc = subprocess.run([args.program, "--disc", args.disc], env=env, stdout=log, stderr=log,
                                timeout=args.timeout).returncode
        except subprocess.TimeoutExpired:
            fail("the program did not end within %d s (see %s/program.log)" % (args.timeout, args.work))
    names = sorted(n for n in os.listdir(dump) if n.endswith(".png"))
    if rc != 0 or len(names) < 6:
        fail("the program ended with %d after %d pictures (see %s/program.log)" % (rc, len(names), args.work))
    return df.read_rgb(os.path.join(dump, names[5]))


def main():
    p = argparse.ArgumentParser()
    for name in ("--program", "--disc", "--dol", "--dolphin", "--work"):
        p.add_argument(name, required=True)
    p.add_argument("--timeout", type=float, default=60)
    args = p.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    theirs, ours = dolphin_picture(args), our_picture(args)
    problems = []
    for x, y, want in LIGHT + FOG:
        o, t = df.pixel(ours, x, y), df.pixel(theirs, x, y)
        if any(abs(c - want) > 1 for c in o) or not df.near(o, t, 1):
            problems.append("(%d, %d): ours %s, Dolphin's %s, by hand %.2f" % (x, y, o, t, want))
    if problems:
        fail("; ".join(problems))
    print("gx_check: %d samples agree" % len(LIGHT + FOG))


if __name__ == "__main__":
    main()
