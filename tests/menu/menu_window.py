#!/usr/bin/env python3
"""The menu over the demo in a 1280x960 window on an Xvfb of its own,
opened on a page by J5_MENU: the screen shows the frame and the selected
row where the layout puts them at that size.

  menu_window.py --program quorvane --disc demo.iso --font FONT --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

W, H = 1280, 960
# The frame at 1280x960: 0.86 x 1280 wide, 0.86 x 960 high, centred.
FRAME_LEFT, FRAME_TOP = round((W - 0.86 * W) / 2), round((H - 0.86 * H) / 2)
PHOSPHOR = (0x96, 0xFF, 0xB4)
CYAN = (0x6E, 0xDC, 0xD2)
# The scan band, the sweep and the scan lines change the picture a little
# from frame to frame: a channel within this of the palette colour counts.
TOLERANCE = 40


def fail(message):
    print("menu_window: " + message, file=sys.stderr)
    sys.exit(1)


def start_xvfb():
    """An X server on a free display, which it names itself: two runs at once
    never pick the same one."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (W, H), "-nolisten",
                             "tcp", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                proc.kill()
                fail("no Xvfb display")
            number += chunk
    return proc, ":" + number.decode().strip()


def screenshot(display, path):
    subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "rgb:" + path], check=True)
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != W * H * 3:
        fail("screenshot of %d bytes" % len(data))
    return data


def pixel(data, x, y):
    i = (y * W + x) * 3
    return tuple(data[i:i + 3])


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


def wait_for(log_path, text, seconds):
    end = time.time() + seconds
    while time.time() < end:
        with open(log_path, errors="replace") as f:
            if text in f.read():
                return True
        time.sleep(0.1)
    return False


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
    xvfb, display = start_xvfb()
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
               XDG_CACHE_HOME=home + "/cache", DISPLAY=display, SDL_VIDEODRIVER="x11", J5_INPUT="1",
               J5_WINDOW="%dx%d" % (W, H), J5_NO_AUDIO="1", J5_LOG_STDERR="1", J5_FONT=args.font)
    for k in ("J5_HEADLESS", "J5_BACKGROUND", "J5_MENU"):
        env.pop(k, None)
    for section, name in ((0, "GAME"), (1, "DISPLAY"), (2, "AUDIO"), (3, "CONTROLS"), (4, "CHEATS"), (5, "ACHIEVEMENTS"),
                          (6, "MODS")):
        check_page(args, program, disc, display, env, section, name)
    xvfb.terminate()
    xvfb.wait()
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
