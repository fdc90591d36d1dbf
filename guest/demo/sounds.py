#!/usr/bin/env python3
"""The demo's sounds, made here and written as files for the disc: a tone
that loops, encoded as the console's 4-bit ADPCM, and a one-shot chirp as
16-bit PCM, both big-endian at 32 kHz.

  "ADP1" file: 64-byte header (magic, samples, data bytes, loop start
  sample, first predictor/scale, loop predictor/scale, then the sixteen
  coefficients at 32), the frames after it.
  "PCM1" file: 32-byte header (magic, samples, data bytes), the samples.

Usage: sounds.py OUT_DIR
"""
import math
import os
import struct
import sys

RATE = 32000
FRAME = 14
TONE_FRAMES = 256  # 3584 samples: both partials repeat exactly
CHIRP_SAMPLES = 19200

# Predictor pairs, 11 fractional bits. The first frame (the loop start)
# uses the first pair, so its samples need no history.
COEFS = [(0, 0), (2048, 0), (4096, -2048), (3072, -1024), (3600, -1800), (3900, -1950), (1024, 0), (1536, -512)]


def clamp16(v):
    return max(-32768, min(32767, v))


def decode_nibble(n, scale, c1, c2, h1, h2):
    return clamp16(((n << scale) << 11) + c1 * h1 + c2 * h2 + 1024 >> 11)


def encode_frame(samples, h1, h2, preds):
    best = None
    for p in preds:
        c1, c2 = COEFS[p]
        for scale in range(12):
            a, b, err, nibbles = h1, h2, 0, []
            for s in samples:
                pred = c1 * a + c2 * b + 1024 >> 11
                n = max(-8, min(7, round((s - pred) / (1 << scale))))
                v = decode_nibble(n, scale, c1, c2, a, b)
                err += (v - s) ** 2
                nibbles.append(n & 15)
                a, b = v, a
            if best is None or err < best[0]:
                best = (err, p << 4 | scale, nibbles, a, b)
    _, ps, nibbles, h1, h2 = best
    data = bytes([ps]) + bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, FRAME, 2))
    return data, h1, h2


def tone():
    n = TONE_FRAMES * FRAME
    return [int(7000 * math.sin(2 * math.pi * 50 * i / n) + 2500 * math.sin(2 * math.pi * 75 * i / n + 0.7))
            for i in range(n)]


def chirp():
    out = []
    phase = 0.0
    for i in range(CHIRP_SAMPLES):
        f = 300 + 900 * i / CHIRP_SAMPLES
        phase += 2 * math.pi * f / RATE
        fade = min(1.0, i / 400, (CHIRP_SAMPLES - i) / 400)
        out.append(int(9000 * fade * math.sin(phase)))
    return out


def adpcm_file(samples):
    data = bytearray()
    h1 = h2 = 0
    for f in range(0, len(samples), FRAME):
        frame, h1, h2 = encode_frame(samples[f:f + FRAME], h1, h2, [0] if f == 0 else range(len(COEFS)))
        data += frame
    head = b"ADP1" + struct.pack(">IIIHH", len(samples), len(data), 0, data[0], data[0])
    head += bytes(32 - len(head))
    head += b"".join(struct.pack(">hh", c1, c2) for c1, c2 in COEFS)
    return head + data


def pcm_file(samples):
    data = b"".join(struct.pack(">h", s) for s in samples)
    head = b"PCM1" + struct.pack(">II", len(samples), len(data))
    return head + bytes(32 - len(head)) + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in (("tone.adp", adpcm_file(tone())), ("chirp.pcm", pcm_file(chirp()))):
        path = os.path.join(out, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
