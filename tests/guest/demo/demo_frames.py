#!/usr/bin/env python3
"""The demo's pictures from our own program against Dolphin's: the program
boots the disc headless with graphics on and J5_FRAME_DUMP set, every
presented picture lands as a PNG, and the frames Dolphin kept (found in our
dump by the frame number the demo draws into each picture) are compared
pixel by pixel within each scene's tolerance.

  demo_frames.py --program quorvane_interp --disc demo.iso --reference DIR
                 --work DIR [--frames 30,90,150,210]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dolphin_frames as df  # noqa: E402

SCENE_NAMES = ["lit mesh", "overlays", "blending and depth", "render to texture"]
# Per scene: the channel difference a pixel may show before it counts as
# different, and the share of such pixels the frame may hold. Both renderers
# run on llvmpipe and agree on the clear, the frame squares and the panels;
# what differs is where a nearest-sampled texel boundary or a triangle edge
# falls by a fraction of a pixel. The shares leave a margin over what was
# measured and stay well under what the neighbouring frame gives (in
# brackets), so a picture one frame late or a texture off fails.
TOLERANCE = {
    0: (12, 0.010),  # 0.46% (4.9%): the checker's texel edges on the foreshortened top face
    1: (12, 0.002),  # 0.013% (2.7%): the cube's outline only
    2: (12, 0.010),  # 0.51% (6.3%): the panes' edges where they cut through the cube
    3: (8, 0.003),   # 0.08% (1.0%): the copied picture's edges, sampled a second time
}


def fail(message):
    print("demo_frames: " + message, file=sys.stderr)
    sys.exit(1)


def compare(ours, theirs, threshold):
    """Share of pixels differing by more than `threshold` in any channel,
    the largest difference, and where the first such pixel is."""
    over, worst, first = 0, 0, None
    for i in range(0, len(ours), 3):
        d = max(abs(ours[i] - theirs[i]), abs(ours[i + 1] - theirs[i + 1]), abs(ours[i + 2] - theirs[i + 2]))
        worst = max(worst, d)
        if d > threshold:
            over += 1
            if first is None:
                first = (i // 3 % df.WIDTH, i // 3 // df.WIDTH, tuple(ours[i:i + 3]), tuple(theirs[i:i + 3]))
    return over / (len(ours) // 3), worst, first


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--disc", required=True)
    p.add_argument("--reference", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--frames", default="30,90,150,210")
    p.add_argument("--timeout", type=float, default=150)
    args = p.parse_args()
    wanted = sorted(int(f) for f in args.frames.split(","))

    shutil.rmtree(args.work, ignore_errors=True)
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
    if rc != 0:
        fail("the program ended with %d (see %s/program.log)" % (rc, args.work))

    # Our frames by the number drawn into them; the rest are dropped as read.
    names = sorted(n for n in os.listdir(dump) if n.endswith(".png"))
    if not names:
        fail("the program presented no picture (see %s/program.log)" % args.work)
    found, unreadable, first, numbers = {}, 0, None, []
    for name in names:
        path = os.path.join(dump, name)
        n = df.frame_number(path)
        numbers.append(n)
        if first is None:
            first = n
        if n is None:
            unreadable += 1
        if n in wanted and n not in found:
            found[n] = os.path.join(args.work, "ours_%03d.png" % n)
            shutil.move(path, found[n])
        else:
            os.remove(path)
    missing = [f for f in wanted if f not in found]
    if missing:
        fail("of %d presented pictures (%d without a frame number) none is frame %s" %
             (len(names), unreadable, missing))
    # The video set-up shows the first frame buffer, so the first copy goes
    # into a buffer the video interface knows and is presented.
    if first != 0:
        fail("the first presented picture is frame %s, not frame 0 (see %s/program.log)" % (first, args.work))

    # Every frame the demo drew is presented once and dumped, in order: the
    # first copy into the second XFB and the last frame before the exit too.
    with open(os.path.join(args.work, "program.log")) as log:
        drawn = re.search(r"gx: (\d+) frames in", log.read())
    if not drawn:
        fail("the demo did not report its frame count (see %s/program.log)" % args.work)
    count = int(drawn.group(1))
    if numbers != list(range(count)):
        lost = sorted(set(range(count)) - set(numbers))
        fail("the demo drew %d frames, the dump holds %d pictures; frames not dumped: %s" %
             (count, len(numbers), lost[:10]))

    problems = []
    for f in wanted:
        scene = f // df.SCENE_FRAMES
        ours = df.read_rgb(found[f])
        theirs = df.read_rgb(os.path.join(args.reference, "frame_%03d.png" % f))
        # What the scene must show holds for our picture as for Dolphin's.
        problems += ["frame %d (%s): %s" % (f, SCENE_NAMES[scene], why) for why in df.check(f, ours)]
        threshold, share = TOLERANCE[scene]
        over, worst, first = compare(ours, theirs, threshold)
        print("demo_frames: frame %d (%s): %.2f%% of pixels beyond %d, largest difference %d" %
              (f, SCENE_NAMES[scene], 100 * over, threshold, worst))
        if over > share:
            problems.append("frame %d (%s): %.2f%% of pixels differ by more than %d (allowed %.2f%%); first at "
                            "%d,%d: ours %s, Dolphin's %s" %
                            ((f, SCENE_NAMES[scene], 100 * over, threshold, 100 * share) + first))
    if problems:
        fail("our pictures differ from Dolphin's (kept in %s):\n  " % args.work + "\n  ".join(problems))
    print("demo_frames: frames %s match Dolphin's" % ",".join(map(str, wanted)))


if __name__ == "__main__":
    main()
