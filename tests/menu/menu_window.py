#!/usr/bin/env python3
"""The menu over the demo in a 1280x960 window on an Xvfb of its own,
opened on a page by J5_MENU: the screen shows the frame and the selected
row where the layout puts them at that size.

  menu_window.py --program quorvane --disc demo.iso --font FONT --work DIR
"""
import os
import sys
import subprocess
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import (H, W, failer, pixel, program_env, screenshot, setup, start_xvfb,  # noqa: E402,F401
                            stop_xvfb, wait_for)

# The frame at 1280x960: 0.86 x 1280 wide, 0.86 x 960 high, centred.
FRAME_LEFT, FRAME_TOP = round((W - 0.86 * W) / 2), round((H - 0.86 * H) / 2)
PHOSPHOR = (0x96, 0xFF, 0xB4)
CYAN = (0x6E, 0xDC, 0xD2)
# The scan band, the sweep and the scan lines change the picture a little
# from frame to frame: a channel within this of the palette colour counts.
TOLERANCE = 40


fail = failer("menu_window")


def outline_like(p):
    """The frame's phosphor outline (alpha 0xC8, drawn over the backdrop)."""
    return p[1] >= 150 and p[1] - p[0] >= 50 and p[1] - p[2] >= 30


def near(a, b):
    return all(abs(p - q) <= TOLERANCE for p, q in zip(a, b))


def selected_row_top(data):
    """The top of the cyan bar that marks the selected row, along the page's
    left edge (44 px inside the frame at this size, 0.89 scale, and ImGui's
    window padding)."""
    x = FRAME_LEFT + round(44 * H / 1080) + 10
    for y in range(FRAME_TOP + 150, FRAME_TOP + 700):
        if near(pixel(data, x, y), CYAN):
            return y
    return None


def main():
    args = setup()
    program, disc = args.program, args.disc
    xvfb, display = start_xvfb()
    env = program_env(args, display, J5_INPUT="1")
    for section, name in ((0, "GAME"), (1, "DISPLAY"), (2, "AUDIO"), (3, "CONTROLS"), (4, "CHEATS"), (5, "ACHIEVEMENTS"),
                          (6, "MODS")):
        check_page(args, program, disc, display, env, section, name)
    stop_xvfb(xvfb)
    print("menu_window: the GAME, DISPLAY, AUDIO, CONTROLS, CHEATS, ACHIEVEMENTS and MODS pages drawn over the demo in the "
          "1280x960 layout")


def check_page(args, program, disc, display, env, section, name):
    work = os.path.join(args.work, name)
    os.makedirs(work)
    log_path = os.path.join(work, "log.txt")
    env = dict(env, J5_MENU="1", J5_MENU_SECTION=str(section))
    prog = None
    try:
        with open(log_path, "w") as log:
            prog = subprocess.Popen([program, "--disc", disc], env=env, stdout=log, stderr=subprocess.STDOUT,
                                    cwd=work)
        if not wait_for(log_path, "J5_MENU: open on " + name + " row 0", 60):
            fail("the menu did not open on " + name)
        # The demo presents its scenes in its first second, then stops: the
        # last frame holds the menu.
        time.sleep(3)
        page = screenshot(display, os.path.join(work, "page.rgb"))
        top = [pixel(page, W // 2, FRAME_TOP + d) for d in range(-1, 3)]
        if not any(outline_like(p) for p in top):
            fail("%s: no frame outline at the top of the 1280x960 layout: %s" % (name, top))
        if selected_row_top(page) is None:
            fail("%s: no selected row" % name)
    finally:
        if prog:
            prog.kill()
            prog.wait()


if __name__ == "__main__":
    main()
