#!/usr/bin/env python3
"""The on-screen touch controls over the demo in a 1280x960 window on an Xvfb
of its own (J5_TOUCH), driven by SDL finger events of the touch script: a
finger held on A lights its disc where the layout puts it, and a tap on the
menu control opens the menu.

  touch_window.py --program quorvane --disc demo.iso --font FONT --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from menu_window import H, W, pixel, screenshot, start_xvfb, wait_for  # noqa: E402

M = min(W, H)
# A at (W - 0.32 M, H - 0.26 M), radius 0.105 M; the menu control at (0.09 M, 0.16 M).
A = (W - 0.32 * M, H - 0.26 * M)
A_R = 0.105 * M
MENU = (0.09 * M, 0.16 * M)


def fail(message, log_path=None):
    print("touch_window: " + message, file=sys.stderr)
    if log_path and os.path.exists(log_path):
        with open(log_path, errors="replace") as f:
            sys.stderr.write(f.read()[-3000:])
    sys.exit(1)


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
    script = "0.2:hold:%.4f:%.4f:30,%s:quick:%.4f:%.4f" % (A[0] / W, A[1] / H, "%s", MENU[0] / W, MENU[1] / H)
    xvfb, display = start_xvfb()
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
               XDG_CACHE_HOME=home + "/cache", DISPLAY=display, SDL_VIDEODRIVER="x11", J5_BACKGROUND="1",
               J5_WINDOW="%dx%d" % (W, H), J5_NO_AUDIO="1", J5_LOG_STDERR="1", J5_FONT=args.font, J5_TOUCH="1")
    for k in ("J5_HEADLESS", "J5_MENU", "J5_INPUT"):
        env.pop(k, None)
    prog = None
    try:
        # The menu tap comes long after the screenshot of the held A.
        env["J5_TOUCH_SCRIPT"] = script % "40"
        with open(log_path, "w") as log:
            prog = subprocess.Popen([program, "--disc", disc], env=env, stdout=log, stderr=subprocess.STDOUT,
                                    cwd=args.work)
        if not wait_for(log_path, "2 scripted touches", 60):
            fail("the touch script was not read", log_path)
        if not wait_for(log_path, "jumping to", 60):
            fail("the demo did not start", log_path)
        # A software GPU shows the frames late: look until one with the
        # finger on A is on the screen (it stays there for 30 s).
        lit, p, q = False, None, None
        end = time.time() + 45
        while not lit and time.time() < end:
            shot = screenshot(display, os.path.join(args.work, "held.rgb"))
            # Inside A's disc, clear of its label: cyan while held.
            p = pixel(shot, round(A[0] + 0.6 * A_R), round(A[1]))
            q = pixel(shot, round(A[0] + 0.6 * A_R), round(A[1] - 1.4 * A_R))
            lit = p[1] >= 90 and p[2] >= 90 and p[1] - p[0] >= 40
            time.sleep(0.5)
        if not lit:
            fail("A's disc is not lit while a finger holds it: %s" % (p,), log_path)
        if q == p:
            fail("the picture outside A is the same as inside", log_path)
    finally:
        if prog:
            prog.kill()
            prog.wait()
    # A second run: the menu control taps the menu open.
    try:
        env["J5_TOUCH_SCRIPT"] = script % "1.0"
        with open(log_path, "w") as log:
            prog = subprocess.Popen([program, "--disc", disc], env=env, stdout=log, stderr=subprocess.STDOUT,
                                    cwd=args.work)
        if not wait_for(log_path, "F1: open", 60):
            fail("the menu control did not open the menu", log_path)
    finally:
        prog.kill()
        prog.wait()
        xvfb.terminate()
        xvfb.wait()
    print("touch_window: A lit under a held finger and the menu opened by its control at 1280x960")


if __name__ == "__main__":
    main()
