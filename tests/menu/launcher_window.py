#!/usr/bin/env python3
"""quorvane started without --disc in a 1280x960 window on an Xvfb of its own:
the launcher opens on its disc page; the demo's path typed into the disc-1
row with SDL key and text events, then Enter on "Start game", boots it.

  launcher_window.py --program quorvane --disc demo.iso --font FONT --work DIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from menu_window import FRAME_TOP, outline_like  # noqa: E402
from window_harness import W, failer, pixel, program_env, screenshot, setup, start_xvfb, stop_xvfb, wait_for  # noqa: E402

ALARM = (0xC4, 0x1E, 0x24)  # the header's tag: "MISSION BRIEFING" in the launcher


fail = failer("launcher_window")


def framed(data):
    return any(outline_like(pixel(data, W // 2, FRAME_TOP + d)) for d in range(-1, 3))


def main():
    args = setup()
    program, disc = args.program, args.disc
    log_path = os.path.join(args.work, "log.txt")
    xvfb, display = start_xvfb()
    env = program_env(args, display, J5_INPUT="1", J5_LAUNCHER_TYPE_TEST=disc)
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
        stop_xvfb(xvfb)
    print("launcher_window: the launcher opened on its disc page, took the typed demo path and started it")


if __name__ == "__main__":
    main()
