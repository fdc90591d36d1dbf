#!/usr/bin/env python3
"""The on-screen touch controls over the demo in a 1280x960 window on an Xvfb
of its own (J5_TOUCH), driven by SDL finger events of the touch script: a
finger held on A lights its disc where the layout puts it; a tap on the menu
control opens the menu, where a drag scrolls the page; a tap on the CONTROLS
page's "Arrange controls" starts arrange mode, where A is dragged to a new
place and DONE keeps the layout; a start with that layout lights A there
under a held finger.

  touch_window.py --program quorvane --disc demo.iso --font FONT --work DIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from menu_window import selected_row_top  # noqa: E402
from window_harness import H, W, failer, pixel, program_env, screenshot, setup, start_xvfb, stop_xvfb, wait_for  # noqa: E402

M = min(W, H)
# A at (W - 0.32 M, H - 0.26 M), radius 0.105 M; the menu control at (0.09 M, 0.16 M).
A = (W - 0.32 * M, H - 0.26 * M)
A_R = 0.105 * M
MENU = (0.09 * M, 0.16 * M)
# Arrange mode's DONE: the fifth of five buttons 0.26 M wide with gaps of
# 0.025 M, 0.085 M high, across the window's middle; at 4:3 the bar is
# shrunk to 96 % of the width.
FIT = min(1, 0.96 * W / (1.4 * M))
BW, BH, GAP = 0.26 * M * FIT, 0.085 * M * FIT, 0.025 * M * FIT
DONE = ((W - (5 * BW + 4 * GAP)) / 2 + 4 * (BW + GAP), H / 2 - BH / 2)
# Where arrange mode puts A: a quarter of the way down the window's middle.
A_NEW = (0.5 * W, 0.25 * H)

fail = failer("touch_window")


def lit(p):
    return p[1] >= 90 and p[2] >= 90 and p[1] - p[0] >= 40


def run(args, env, log_path, cwd=None):
    with open(log_path, "w") as log:
        return subprocess.Popen([args.program, "--disc", args.disc], env=env, stdout=log, stderr=subprocess.STDOUT,
                                cwd=cwd or args.work)


def stop(prog):
    if prog:
        prog.kill()
        prog.wait()


def wait_lit(display, work, name, at, log_path, seconds=45):
    """A software GPU shows the frames late: look until one with the finger
    on the control is on the screen."""
    p, end = None, time.time() + seconds
    while time.time() < end:
        shot = screenshot(display, os.path.join(work, name + ".rgb"))
        p = pixel(shot, round(at[0] + 0.6 * A_R), round(at[1]))
        if lit(p):
            return shot
        time.sleep(0.5)
    fail("%s: A's disc is not lit while a finger holds it: %s" % (name, p), log_path)


def check_held_and_menu(args, display, env):
    log_path = os.path.join(args.work, "log.txt")
    script = "0.2:hold:%.4f:%.4f:30,%s:quick:%.4f:%.4f" % (A[0] / W, A[1] / H, "%s", MENU[0] / W, MENU[1] / H)
    prog = None
    try:
        # The menu tap comes long after the screenshot of the held A.
        prog = run(args, dict(env, J5_TOUCH_SCRIPT=script % "40"), log_path)
        if not wait_for(log_path, "2 scripted touches", 60):
            fail("the touch script was not read", log_path)
        if not wait_for(log_path, "jumping to", 60):
            fail("the demo did not start", log_path)
        shot = wait_lit(display, args.work, "held", A, log_path)
        q = pixel(shot, round(A[0] + 0.6 * A_R), round(A[1] - 1.4 * A_R))
        if q == pixel(shot, round(A[0] + 0.6 * A_R), round(A[1])):
            fail("the picture outside A is the same as inside", log_path)
    finally:
        stop(prog)
    # A second run: the menu control taps the menu open, and a drag up the
    # open page scrolls it.
    try:
        prog = run(args, dict(env, J5_TOUCH_SCRIPT=script % "1.0" + ",3:drag:0.5:0.7:0.5:0.4:0.4"), log_path)
        if not wait_for(log_path, "F1: open", 60):
            fail("the menu control did not open the menu", log_path)
        if not wait_for(log_path, "touch: the menu scrolled by a drag", 30):
            fail("a drag on the open menu did not scroll it", log_path)
    finally:
        stop(prog)


def check_arrange(args, display, env):
    work = os.path.join(args.work, "arrange")
    os.makedirs(work)
    log_path = os.path.join(work, "log.txt")
    env = dict(env, J5_MENU="1", J5_MENU_SECTION="3", J5_MENU_ROW="3")
    prog = None
    # Where the menu puts the "Arrange controls" row (the TOUCH CONTROLS
    # heading's fourth), read from the screen.
    row_log = os.path.join(work, "row-log.txt")
    try:
        prog = run(args, env, row_log)
        if not wait_for(row_log, "J5_MENU: open on CONTROLS row 3", 60):
            fail("the menu did not open on CONTROLS", row_log)
        top, last, end = None, -1, time.time() + 20
        while time.time() < end and top != last:
            last = top
            time.sleep(0.5)
            top = selected_row_top(screenshot(display, os.path.join(work, "row.rgb")))
        if top is None or top != last:
            fail("no settled selected row on CONTROLS", row_log)
        # To the demo's end, so that the pipelines this page needs are kept
        # for the next run (a software GPU takes seconds to build them).
        prog.wait(timeout=60)
    finally:
        stop(prog)
    # The row's button lies across the window's middle. Then A is dragged
    # from its place, DONE is tapped, and a finger holds A where it went.
    # The demo ends some six seconds after its start. (While it draws its
    # scenes a software GPU may show none of their frames: the drawing of
    # arrange mode is not read back here.)
    script = ",".join([
        "1.0:tap:0.5:%.4f" % ((top + 20) / H),
        "2.0:drag:%.4f:%.4f:%.4f:%.4f:0.3" % (A[0] / W, A[1] / H, A_NEW[0] / W, A_NEW[1] / H),
        "4.8:tap:%.4f:%.4f" % ((DONE[0] + 40) / W, (DONE[1] + BH / 2) / H)])
    try:
        prog = run(args, dict(env, J5_TOUCH_SCRIPT=script), log_path)
        if not wait_for(log_path, "touch: arranging the on-screen controls", 60):
            fail("the tap on Arrange controls did not start arrange mode", log_path)
        if not wait_for(log_path, "touch: the on-screen controls arranged (1 of 16 changed)", 30):
            fail("DONE did not keep the layout", log_path)
        with open(log_path, errors="replace") as f:
            text = f.read()
        for line in ("touch: tap in the menu at 50% ", "TOUCH CONTROLS ARRANGED", "touch_layout=arranged"):
            if line not in text:
                fail("missing log line: " + line, log_path)
        prog.wait(timeout=60)
    finally:
        stop(prog)
    # Automated runs keep no settings file: the next start is given the
    # layout that A's move makes, and a finger held where A went lights it.
    play_log = os.path.join(work, "play-log.txt")
    try:
        prog = run(args, dict(program_env(args, display, J5_BACKGROUND="1", J5_TOUCH="1"),
                              J5_SET="touch_layout=a=0.5000,0.2500,1.00",
                              J5_TOUCH_SCRIPT="0.2:hold:%.4f:%.4f:30" % (A_NEW[0] / W, A_NEW[1] / H)), play_log)
        if not wait_for(play_log, "jumping to", 60):
            fail("the demo did not start", play_log)
        wait_lit(display, work, "moved", A_NEW, play_log)
    finally:
        stop(prog)


def main():
    args = setup()
    xvfb, display = start_xvfb()
    env = program_env(args, display, J5_BACKGROUND="1", J5_TOUCH="1")
    try:
        check_held_and_menu(args, display, env)
        check_arrange(args, display, env)
    finally:
        stop_xvfb(xvfb)
    print("touch_window: A lit under a held finger, the menu opened by its control and scrolled by a drag, and A "
          "arranged to a new place at 1280x960")


if __name__ == "__main__":
    main()
