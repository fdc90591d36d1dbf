"""What the window tests share: their arguments, an Xvfb of their own, the
program's environment in a private home at the default 1280x960 window,
screenshots and the log.

A test calls setup() for its arguments and working folder, start_xvfb() for
a display, then program_env() for the environment of each run.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

W, H = 1280, 960

# Every switch that makes a run automated or drives it: a test names the
# ones it wants, and none leaks in from the caller's environment.
_DRIVING = ("J5_HEADLESS", "J5_BACKGROUND", "J5_INPUT", "J5_MENU", "J5_MENU_SECTION", "J5_MENU_ROW",
            "J5_MENU_PAD_TEST", "J5_MENU_TEXT_TEST", "J5_MENU_CHEAT_TEST", "J5_LAUNCHER_DISC", "J5_LAUNCHER_DISC2",
            "J5_LAUNCHER_AUTO", "J5_LAUNCHER_BROWSE", "J5_LAUNCHER_TYPE_TEST", "J5_TOUCH", "J5_TOUCH_SCRIPT")


def failer(name):
    """fail(message, log_path=None) for the test `name`: the message and the
    log's tail on stderr, then exit status 1."""
    def fail(message, log_path=None):
        print(name + ": " + message, file=sys.stderr)
        if log_path and os.path.exists(log_path):
            with open(log_path, errors="replace") as f:
                sys.stderr.write(f.read()[-3000:])
        sys.exit(1)
    return fail


def setup(doc=None):
    """The common arguments, with the program and disc made absolute, an
    emptied working folder and the home inside it."""
    ap = argparse.ArgumentParser(description=doc)
    ap.add_argument("--program", required=True)
    ap.add_argument("--disc", required=True)
    ap.add_argument("--font", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    args.program, args.disc = os.path.abspath(args.program), os.path.abspath(args.disc)
    shutil.rmtree(args.work, ignore_errors=True)
    args.home = os.path.join(args.work, "home")
    os.makedirs(args.home)
    return args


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
                failer("window_harness")("no Xvfb display")
            number += chunk
    return proc, ":" + number.decode().strip()


def stop_xvfb(proc):
    proc.terminate()
    proc.wait()


def program_env(args, display, **switches):
    """The program's environment: the private home, the X display, a
    1280x960 window, no audio device, the log on stderr, the test font, and
    only the driving switches given (a value of None leaves one out)."""
    home = args.home
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
               XDG_CACHE_HOME=home + "/cache", DISPLAY=display, SDL_VIDEODRIVER="x11", J5_WINDOW="%dx%d" % (W, H),
               J5_NO_AUDIO="1", J5_LOG_STDERR="1", J5_FONT=args.font)
    for k in _DRIVING:
        env.pop(k, None)
    for k, v in switches.items():
        if v is not None:
            env[k] = v
    return env


def screenshot(display, path):
    subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "rgb:" + path], check=True)
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != W * H * 3:
        failer("window_harness")("screenshot of %d bytes" % len(data))
    return data


def pixel(data, x, y):
    i = (y * W + x) * 3
    return tuple(data[i:i + 3])


def wait_for(log_path, text, seconds):
    end = time.time() + seconds
    while time.time() < end:
        with open(log_path, errors="replace") as f:
            if text in f.read():
                return True
        time.sleep(0.1)
    return False
