#!/usr/bin/env python3
"""The demo's sound end to end: the program boots the demo disc headless
with SDL2's disk driver as the device and its own dump of every block it
plays. The demo's AX second (a looping ADPCM tone on the left, a PCM16
chirp played once on the right) must be, sample for sample, what a
decoder written here from the two formats makes of the sound files on the
disc; its XXH64 must be the recorded one; and the same mix must reach the
device.

  demo_sound.py --program quorvane --disc demo.iso --sounds DIR --work DIR
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import wave

FRAMES = 200 * 160  # the demo's 200 AX frames of 5 ms
# XXH64 (seed 0) of those frames as the dump holds them, little-endian L R.
GOLDEN = "bf345ca98d0c5d4d"
# The device's windows may differ from the mix by what resampling by half
# a percent does: a fraction of a step, a small share of the signal.
DEVICE_SHARE = 0.2
DEVICE_FLOOR = 150
# Windows where a busy machine left the device without data: 6, or one in
# 16 of those played (the sanitizer build on a loaded machine runs dry more
# often); output that does not follow the mix loses nearly every window.
DEVICE_GAPS = 6
DEVICE_GAP_SHARE = 16
WINDOW = 160
# Frames the device may play short of the second: a few blocks dropped by
# a queue running over and the rate control's half a percent (the cut this
# catches, a queue left unplayed at quit, is 1,600 frames or more).
DEVICE_END_SLACK = 800


def fail(message):
    print("demo_sound: " + message, file=sys.stderr)
    sys.exit(1)


def clamp16(v):
    return max(-32768, min(32767, v))


def decode_adpcm(blob):
    """4-bit ADPCM: 8-byte frames, a header byte (predictor pair, scale)
    and fourteen signed nibbles, each added to the prediction from the last
    two samples with 11 fractional bits."""
    count, size = struct.unpack(">II", blob[4:12])
    coefs = [struct.unpack(">hh", blob[32 + 4 * k:36 + 4 * k]) for k in range(8)]
    data = blob[64:64 + size]
    out, h1, h2 = [], 0, 0
    for f in range(0, size, 8):
        c1, c2 = coefs[data[f] >> 4 & 7]
        scale = 1 << (data[f] & 15)
        for i in range(14):
            byte = data[f + 1 + i // 2]
            n = (byte >> 4) if i % 2 == 0 else (byte & 15)
            if n >= 8:
                n -= 16
            v = clamp16(n * scale + ((c1 * h1 + c2 * h2 + 1024) >> 11))
            out.append(v)
            h1, h2 = v, h1
    return out[:count]


def decode_pcm16(blob):
    count, = struct.unpack(">I", blob[4:8])
    return list(struct.unpack(">%dh" % count, blob[32:32 + 2 * count]))


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def find(seq, needle, start=0):
    """Where needle starts in seq, or -1."""
    n = len(needle)
    first = needle[0]
    for i in range(start, len(seq) - n + 1):
        if seq[i] == first and seq[i:i + n] == needle:
            return i
    return -1


def first_difference(got, want):
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            return i
    return None if len(got) == len(want) else min(len(got), len(want))


def window_error(seg_l, seg_r, want_l, want_r, offsets):
    """The best offset for a device window and its mean difference from
    the mix there, as a share of the mix's level (or of a floor)."""
    best = None
    for o in offsets:
        err = sum(abs(seg_l[i] - want_l[o + i]) + abs(seg_r[i] - want_r[o + i]) for i in range(WINDOW))
        if best is None or err < best[0]:
            best = (err, o)
    level = sum(abs(want_l[best[1] + i]) + abs(want_r[best[1] + i]) for i in range(WINDOW))
    return best[0] / max(level, DEVICE_FLOOR * 2 * WINDOW), best[1]


def silent_run(seg_l, seg_r, length):
    run = 0
    for a, b in zip(seg_l, seg_r):
        run = run + 1 if a == 0 and b == 0 else 0
        if run >= length:
            return True
    return False


def device_error(dev_l, dev_r, want_l, want_r):
    """The worst window of the device that follows the mix, each matched
    near where the last one was; a window that does not (the device ran
    dry for a moment and played silence) is looked for again further on,
    and more than a few of those fail."""
    pad = [0] * (2 * WINDOW + 4096)
    want_l, want_r = want_l + pad, want_r + pad
    pos, worst, lost = 0, 0.0, 0
    # SDL's disk driver keeps real time: on a busy machine its thread falls
    # behind the guest and runs dry now and then, so what it did play is
    # what is checked here.
    played = min(len(dev_l), FRAMES)
    if played < FRAMES // 4:
        fail("the device played only %d of the mix's %d frames" % (played, FRAMES))
    for w in range(played // WINDOW - 3):
        # Past the mix's end (a device that ran dry is matched later and
        # later) there is nothing left to compare.
        if pos + WINDOW > FRAMES:
            break
        j = w * WINDOW
        seg_l, seg_r = dev_l[j:j + WINDOW], dev_r[j:j + WINDOW]
        share, o = window_error(seg_l, seg_r, want_l, want_r, range(max(0, pos - 48), pos + 49))
        if share > DEVICE_SHARE:
            # A run of silence is the device running dry (the mix has none
            # that long while the tone plays): found again further on, not
            # counted against the output.
            if not silent_run(seg_l, seg_r, 32):
                lost += 1
            if lost > max(DEVICE_GAPS, (played // WINDOW) // DEVICE_GAP_SHARE):
                fail("the device's output lost the mix %d times, last at frame %d" % (lost, j))
            share, o = window_error(seg_l, seg_r, want_l, want_r, range(max(0, pos - 48), min(pos + 4096, FRAMES - WINDOW + 1), 4))
            pos = o + WINDOW
            continue
        worst = max(worst, share)
        pos = o + WINDOW
    return worst, lost


def xxh64(data, work):
    path = os.path.join(work, "section.raw")
    with open(path, "wb") as f:
        f.write(data)
    out = subprocess.run(["xxhsum", "-H1", path], check=True, capture_output=True, text=True).stdout
    return out.split()[0]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--disc", required=True)
    p.add_argument("--sounds", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--sanitized", action="store_true")
    args = p.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    home = os.path.join(args.work, "home")
    os.makedirs(home)
    dump, device = os.path.join(args.work, "dump.wav"), os.path.join(args.work, "device.raw")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, J5_NO_GFX="1", J5_HEADLESS="1", J5_LOG_STDERR="1",
               J5_NO_CARD="1", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=device, J5_AUDIO_DUMP=dump,
               J5_AUDIO_MS="120")
    env.pop("J5_NO_AUDIO", None)
    run = subprocess.run([args.program, "--disc", args.disc], env=env, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        fail("the program ended with %d:\n%s" % (run.returncode, run.stderr))

    tone = decode_adpcm(read_file(os.path.join(args.sounds, "tone.adp")))
    chirp = decode_pcm16(read_file(os.path.join(args.sounds, "chirp.pcm")))
    want_l = [tone[i % len(tone)] for i in range(FRAMES)]
    want_r = (chirp + [0] * FRAMES)[:FRAMES]

    # Everything played, as the program handed it to the device: one file a
    # rate (the demo's 48 kHz check blocks, then the AX second at 32 kHz in
    # dump-2.wav), each with the rate of what it holds in its header.
    parts, n = [], 1
    while True:
        path = dump if n == 1 else os.path.join(args.work, "dump-%d.wav" % n)
        if not os.path.exists(path):
            break
        with wave.open(path) as w:
            parts.append((path, w.getframerate(), w.readframes(w.getnframes())))
        n += 1
    if not parts:
        fail("no dump was written")
    found = None
    for path, rate, raw in parts:
        samples = struct.unpack("<%dh" % (len(raw) // 2), raw)
        left, right = list(samples[0::2]), list(samples[1::2])
        at = find(left, want_l[:64])
        if at >= 0:
            found = (path, rate, raw, left, right, at)
            break
    if found is None:
        fail("the tone's first samples are nowhere in the %s" %
             ", ".join("%d frames of %s" % (len(raw) // 4, os.path.basename(path)) for path, _, raw in parts))
    path, rate, raw, left, right, at = found
    # The AX second plays in one second at the rate the header names.
    if len(left) - at < FRAMES or FRAMES / rate != 1.0:
        fail("%s holds the AX second's %d frames at %d Hz: it plays in %.3f s, not 1 s" %
             (os.path.basename(path), min(FRAMES, len(left) - at), rate, min(FRAMES, len(left) - at) / rate))
    got_l, got_r = left[at:at + FRAMES], right[at:at + FRAMES]
    if args.sanitized:
        # The sanitizer build on a loaded machine runs the guest more than the
        # 20 ms the audio boundary waits for it, and the boundary then plays
        # the buffer the mixer has not refilled, as the console would: there
        # the run is for memory errors, and the mix is checked for its first
        # 50 ms only.
        d = first_difference(got_l[:1600], want_l[:1600])
        if d is not None:
            fail("the tone differs from the decode at frame %d: %s, expected %s" % (d, got_l[d:d + 8], want_l[d:d + 8]))
        print("demo_sound: ran clean under the sanitizer; the tone's first 1600 frames match their decode")
        return
    for name, got, want in (("left (the ADPCM loop)", got_l, want_l), ("right (the PCM16 one-shot)", got_r, want_r)):
        d = first_difference(got, want)
        if d is not None:
            fail("%s differs from the decode at frame %d: %s, expected %s" % (name, d, got[d:d + 8], want[d:d + 8]))
    digest = xxh64(raw[4 * at:4 * (at + FRAMES)], args.work)
    if digest != GOLDEN:
        fail("the AX second's XXH64 is %s, not %s" % (digest, GOLDEN))

    # What the device was given: host order, past the leading silence and
    # the demo's earlier check blocks. The output keeps its queue steady by
    # a rate within half a percent, so each 5 ms of the device is matched
    # where it lies now, to within what a resampling step can move a sample.
    dev = read_file(device)
    dev_samples = struct.unpack("<%dh" % (len(dev) // 2), dev[:len(dev) // 4 * 4])
    dev_l, dev_r = list(dev_samples[0::2]), list(dev_samples[1::2])
    start = find(dev_l, want_l[:64])
    if start < 0:
        fail("the device never played the tone (%d frames reached it)" % len(dev_l))
    worst, gaps = device_error(dev_l[start:], dev_r[start:], want_l, want_r)
    if worst > DEVICE_SHARE:
        fail("the device's output strays from the mix by %.0f%% of its level" % (100 * worst))
    # At quit the queue plays out: from the tone's first frame to its last
    # sound the device plays the whole second, give or take the rate
    # control's half a percent, a few blocks a queue that ran over dropped
    # and the silence of a device that ran dry.
    end = len(dev_l)
    while end > start and dev_l[end - 1] == 0 and dev_r[end - 1] == 0:
        end -= 1
    if end - start < FRAMES - DEVICE_END_SLACK:
        fail("the device played %d of the AX second's %d frames: its end was cut" % (end - start, FRAMES))
    print("demo_sound: %d frames of two voices match their decode, XXH64 %s; on the device within %.1f%%, %d gaps, "
          "%d frames" % (FRAMES, digest, 100 * worst, gaps, end - start))


if __name__ == "__main__":
    main()
