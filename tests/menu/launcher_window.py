#!/usr/bin/env python3
"""quorvane started without --disc in a 1280x960 window on an Xvfb of its own:
the launcher opens on its disc page; the demo's path typed into the disc-1
row with SDL key and text events, then Enter on "Start game", boots it.

  launcher_window.py --program quorvane --disc demo.iso --font FONT --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from menu_window import FRAME_TOP, H, W, outline_like, pixel, screenshot, start_xvfb, wait_for  # noqa: E402

ALARM = (0xC4, 0x1E, 0x24)  # the header's tag: "MISSION BRIEFING" in the launcher


def fail(message, log_path=None):
    print("launcher_window: " + message, file=sys.stderr)
    if log_path and os.path.exists(log_path):
        with open(log_path, errors="replace") as f:
            sys.stderr.write(f.read()[-3000:])
    sys.exit(1)


def framed(data):
    return any(outline_like(pixel(data, W // 2, FRAME_TOP + d)) for d in range(-1, 3))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--disc", required=True)
    ap.add_argument("--font", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    program, disc = os.path.abspath(args.program), os.path.abspath(args.disc)
    shutil.rmtree(args.work, ignore_errors=True)
    home = os.path.join(args.work, "home")
    os.makedirs(home)
    log_path = os.path.join(args.work, "log.txt")
    xvfb, display = start_xvfb()
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
               XDG_CACHE_HOME=home + "/cache", DISPLAY=display, SDL_VIDEODRIVER="x11", J5_INPUT="1",
               J5_WINDOW="%dx%d" % (W, H), J5_NO_AUDIO="1", J5_LOG_STDERR="1", J5_FONT=args.font,
               J5_LAUNCHER_TYPE_TEST=disc)
    for k in ("J5_HEADLESS", "J5_BACKGROUND", "J5_MENU", "J5_LAUNCHER_DISC", "J5_LAUNCHER_AUTO"):
        env.pop(k, None)
    prog = None
    try:
        with open(log_path, "w") as log:
            prog = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=args.work)
        if not wait_for(log_path, "launcher: open", 60):
            fail("the launcher did not open", log_path)
        if not wait_for(log_path, "launcher type test: disc page 1, row 0", 30):
            fail("the launcher did not open on its disc page", log_path)
        page = screenshot(display, os.path.join(args.work, "discs.rgb"))
        if not framed(page):
            fail("no menu frame around the disc page", log_path)
        tag = [pixel(page, x, y) for x in range(60, 400, 4) for y in range(60, 200, 4)]
        if not any(all(abs(a - b) <= 30 for a, b in zip(p, ALARM)) for p in tag):
            fail("no launcher tag in the header", log_path)
        if not wait_for(log_path, "launcher type test: disc 1 '%s', row 0" % disc, 30):
            fail("the typed path was not taken as disc 1", log_path)
        if not wait_for(log_path, "jumping to", 60):
            fail("the game did not boot after Start game", log_path)
        with open(log_path, errors="replace") as f:
            text = f.read()
        for line in ("launcher type test: editing 1", "disc 1 chosen: " + disc, "launcher: start (disc page)",
                     "launcher: starting " + disc):
            if line not in text:
                fail("missing log line: " + line, log_path)
        time.sleep(3)  # the demo's scenes
        game = screenshot(display, os.path.join(args.work, "game.rgb"))
        if framed(game):
            fail("the menu frame is still drawn over the game", log_path)
    finally:
        if prog:
            prog.kill()
            prog.wait()
        xvfb.terminate()
        xvfb.wait()
    print("launcher_window: the launcher opened on its disc page, took the typed demo path and started it")


if __name__ == "__main__":
    main()
