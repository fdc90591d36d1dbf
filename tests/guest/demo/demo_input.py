#!/usr/bin/env python3
"""The demo played with a controller and with the keyboard, in a window
under an Xvfb of its own: a run at rest, a run with the program's stick
test pad (an SDL virtual gamepad it attaches itself, whose stick it pushes
right after 3 s), and a run with D held through J5_KEY_SCRIPT. The demo
reports how many of its frames saw the stick off centre, and the frames
it drew (read back through the frame dump) move with the stick.

  demo_input.py --program quorvane --disc demo.iso --work DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dolphin_frames as df  # noqa: E402

REPORT = re.compile(r"pad: port 0 answered (\d+) polls, the stick off centre in (\d+)")


def fail(message):
    print("demo_input: " + message, file=sys.stderr)
    sys.exit(1)


def run(args, display, name, extra):
    work = os.path.join(args.work, name)
    dump = os.path.join(work, "dump")
    home = os.path.join(work, "home")
    os.makedirs(dump)
    os.makedirs(home)
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=home, J5_LOG_STDERR="1", J5_NO_CARD="1",
               J5_NO_AUDIO="1", J5_LAUNCHER="0", J5_WINDOW="640x480", J5_CACHE_DIR=os.path.join(work, "cache"),
               J5_FRAME_DUMP=dump, **extra)
    for k in ("J5_HEADLESS", "J5_NO_GFX", "J5_INPUT", "J5_KEY_SCRIPT", "J5_STICK_TEST"):
        if k not in extra:
            env.pop(k, None)
    log_path = os.path.join(work, "program.log")
    with open(log_path, "w") as log:
        try:
            rc = subprocess.run([args.program, "--disc", args.disc], env=env, stdout=log, stderr=log,
                                timeout=args.timeout).returncode
        except subprocess.TimeoutExpired:
            fail("%s: the program did not end within %d s (see %s)" % (name, args.timeout, log_path))
    text = open(log_path).read()
    if rc != 0:
        fail("%s: the program ended with %d (see %s)" % (name, rc, log_path))
    m = REPORT.search(text)
    if not m:
        fail("%s: the demo reported nothing of its pad (see %s)" % (name, log_path))
    # Only the frames compared are looked for: early ones from the front,
    # the last from the back (reading a frame's number takes a process).
    names = sorted(n for n in os.listdir(dump) if n.endswith(".png"))
    frames = {}
    for order, wanted in ((names, (30, 60)), (list(reversed(names)), (239,))):
        for n in order:
            if all(w in frames for w in wanted):
                break
            f = df.frame_number(os.path.join(dump, n))
            if f in wanted and f not in frames:
                frames[f] = os.path.join(dump, n)
    return int(m.group(1)), int(m.group(2)), frames, text


def differs(a, b):
    ra, rb = df.read_rgb(a), df.read_rgb(b)
    return sum(1 for i in range(0, len(ra), 3) if ra[i:i + 3] != rb[i:i + 3])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--disc", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--timeout", type=float, default=120)
    args = p.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    xvfb, display = df.start_xvfb(args.work)
    try:
        rest = run(args, display, "rest", {})
        pad = run(args, display, "pad", {"J5_STICK_TEST": "0"})
        keys = run(args, display, "keys", {"J5_KEY_SCRIPT": "0:d*60"})
    finally:
        df.stop(xvfb)

    problems = []
    if rest[1] != 0:
        problems.append("at rest the demo saw the stick off centre in %d frames" % rest[1])
    if "port 1 controller: 'Quorvane stick test pad'" not in pad[3]:
        problems.append("the stick test pad did not become port 1's controller")
    if pad[1] == 0:
        problems.append("with the pad's stick pushed the demo never saw it off centre")
    if keys[1] != keys[0]:
        problems.append("with D held the stick was off centre in %d of %d frames" % (keys[1], keys[0]))
    # The pad's stick moves from 3 s on: the demo's last frame shows it; the
    # keyboard holds it from the start.
    for name, res, frame in (("pad", pad, 239), ("keys", keys, 60)):
        if frame not in res[2] or frame not in rest[2]:
            problems.append("%s: frame %d was not dumped" % (name, frame))
            continue
        n = differs(res[2][frame], rest[2][frame])
        print("demo_input: %s: frame %d differs from the run at rest in %d pixels" % (name, frame, n))
        if n < 200:
            problems.append("%s: frame %d looks like the run at rest (%d pixels differ)" % (name, frame, n))
    same = differs(pad[2][30], rest[2][30]) if 30 in pad[2] and 30 in rest[2] else -1
    if same != 0:
        problems.append("pad: frame 30, before the stick moves, differs from the run at rest (%d pixels)" % same)
    if problems:
        fail("\n  ".join(problems) + "\n  (runs kept in %s)" % args.work)
    print("demo_input: pad off centre in %d frames, keys in %d, at rest in %d" % (pad[1], keys[1], rest[1]))


if __name__ == "__main__":
    main()
