#!/usr/bin/env python3
"""Save states of the demo disc in the program itself, headless with
graphics on and every presented picture written out (J5_FRAME_DUMP).

A first run saves slot 1 during a scene. A second saves slot 2 and loads
it a second later: the pictures after the load are the frames after the
save again, pixel for pixel. A third, a new process of the same program as
after a reset or "back to launcher", loads slot 1 early on: its pictures
after the load are the second run's frames of the same numbers.

  states_frames.py --program quorvane --disc demo.iso --work DIR
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

FRAME_ROW = 12  # the row of the ten squares that number each frame


def fail(message):
    print("states_frames: " + message, file=sys.stderr)
    sys.exit(1)


def png_data(path):
    """The picture's width and its filtered, uncompressed rows."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("%s is not a PNG file" % path)
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, _, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 6:
                fail("%s: not 8-bit RGBA" % path)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    return width, zlib.decompress(idat)


def png_rows(width, raw, rows, columns):
    """The first `rows` rows, unfiltered up to pixel `columns`."""
    stride = width * 4
    used = min(stride, 4 * columns)
    out, prev = [], bytearray(used)
    for y in range(rows):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:y * (stride + 1) + 1 + used])
        for x in range(used):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out.append(bytes(line))
        prev = line
    return out


def frame_number(width, raw):
    """The demo's frame number from its ten squares (drawn for a 640-pixel
    wide picture), None when they are not there."""
    scale = width // 640
    rows = png_rows(width, raw, scale * FRAME_ROW + 1, scale * (12 + 12 * 10))
    row = rows[scale * FRAME_ROW]
    n = 0
    for bit in range(10):
        x = scale * (12 + 12 * bit)
        r, g, b = row[4 * x:4 * x + 3]
        if min(r, g, b) > 200:
            n |= 1 << bit
        elif max(r, g, b) > 50:
            return None
    return n


def take(path):
    """A presented picture's frame number and a digest of its pixels (equal
    pictures give equal digests: the frame dump's encoder filters the same
    pixels the same way); the file goes, the pictures are large."""
    width, raw = png_data(path)
    os.remove(path)
    return frame_number(width, raw), hashlib.sha1(raw).hexdigest()


def run(args, work, script, states, dump_frames=True):
    dump = os.path.join(work, "dump")
    home = os.path.join(work, "home")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(dump)
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, J5_HEADLESS="1", J5_LOG_STDERR="1", J5_NO_CARD="1",
               J5_NO_AUDIO="1", J5_WINDOW="640x480", J5_CACHE_DIR=os.path.join(args.work, "cache"),
               J5_STATE_DIR=states, J5_STATE_SCRIPT=script)
    env.pop("J5_NO_GFX", None)
    if dump_frames:
        env["J5_FRAME_DUMP"] = dump
    log_path = os.path.join(work, "program.log")
    frames = []
    # Pictures are taken as the program writes them: one is whole once the
    # next has appeared, and all are once the program has ended.
    with open(log_path, "w") as log:
        proc = subprocess.Popen([args.program, "--disc", args.disc], env=env, stdout=log, stderr=log)
        deadline = time.monotonic() + args.timeout
        while True:
            ended = proc.poll() is not None
            names = sorted(os.listdir(dump))
            for name in names if ended else names[:-1]:
                frames.append(take(os.path.join(dump, name)))
            if ended:
                break
            if time.monotonic() > deadline:
                proc.kill()
                proc.wait()
                fail("the program did not end within %d s (see %s)" % (args.timeout, log_path))
            time.sleep(0.05)
    with open(log_path) as f:
        log = f.read()
    if proc.returncode != 0:
        fail("the program ended with %d (see %s)" % (proc.returncode, log_path))
    if "demo: exit 0" not in log:
        fail("the demo did not run to its end (see %s)" % log_path)
    return log, frames


def after_load(frames):
    """The pictures presented after the frame numbers went back."""
    for i in range(1, len(frames)):
        a, b = frames[i - 1][0], frames[i][0]
        if a is not None and b is not None and b < a:
            return frames[i:]
    return None


def scene_frames(frames):
    """The pictures of one run of the scenes: while the numbers go up."""
    out = []
    for f in frames:
        if f[0] is None or (out and f[0] <= out[-1][0]):
            break
        out.append(f)
    return out


def compare(label, ours, reference):
    """Frames after a load against the same numbers in the reference; the
    first two after the load may still show the frame that was being drawn
    when the state was loaded."""
    by_number = {}
    for n, digest in reference:
        if n is not None and n not in by_number:
            by_number[n] = digest
    checked, problems = 0, []
    for n, digest in scene_frames(ours)[2:]:
        if n not in by_number:
            continue
        checked += 1
        if digest != by_number[n]:
            problems.append(n)
    if checked < 20:
        fail("%s: only %d frames after the load to compare" % (label, checked))
    if problems:
        fail("%s: %d of %d frames differ from the same frames before the load: %s" %
             (label, len(problems), checked, ", ".join(map(str, problems[:20]))))
    print("states_frames: %s: %d frames after the load equal the frames before it" % (label, checked))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--disc", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--timeout", type=float, default=150)
    args = p.parse_args()
    states = os.path.join(args.work, "states")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(states)

    # The first run saves slot 1 and leaves every pipeline in the cache the
    # later runs share, so no picture of theirs is drawn while a pipeline
    # is still being built.
    log, _ = run(args, os.path.join(args.work, "saving"), "1.0:save:1", states, dump_frames=False)
    written = log.find("slot 1 written: ")
    told = log.find("STATE 1 SAVED")
    if written < 0 or told < 0 or told < written:
        fail("\"STATE 1 SAVED\" must follow the write of the file:\n" + log)

    # Saved and loaded in one run.
    log, frames = run(args, os.path.join(args.work, "same"), "1.0:save:2,2.5:load:2", states)
    if "slot 2 loaded" not in log:
        fail("slot 2 was not loaded:\n" + log)
    again = after_load(frames)
    if again is None:
        fail("no picture went back to an earlier frame after the load")
    compare("the same run", again, scene_frames(frames))
    # Every frame of this run, before the load and after it, is the
    # reference for the next.
    reference = frames

    # A state of another process of the same program, as after a reset:
    # the load moves the frames forward to the first run's.
    log, frames = run(args, os.path.join(args.work, "next"), "0.3:load:1", states)
    if "slot 1 loaded" not in log:
        fail("a new process of the same program did not load slot 1:\n" + log)
    numbers = [n for n, _ in frames]
    jump = next((i for i in range(1, len(numbers))
                 if numbers[i] is not None and numbers[i - 1] is not None and numbers[i] > numbers[i - 1] + 1), None)
    if jump is None:
        fail("the pictures show no load: %s" % numbers[:60])
    compare("a new process", frames[jump:], reference)


if __name__ == "__main__":
    main()
