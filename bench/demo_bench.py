#!/usr/bin/env python3
"""The demo's frame time: boots the demo disc headless several times and
reports the CPU time per frame the demo prints at exit (average and worst
over its 240 frames), minimum and median across the runs, without graphics
and with them (zezedo on EGL).

  demo_bench.py PROGRAM DISC [RUNS]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

LINE = re.compile(r"frame time: (\d+) frames, average (\d+) us, worst (\d+) us")


def run(program, disc, gfx):
    with tempfile.TemporaryDirectory(prefix="qv_demo_bench") as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, J5_HEADLESS="1", J5_LOG_STDERR="1", J5_NO_CARD="1",
                   J5_NO_AUDIO="1", J5_CACHE_DIR=os.path.join(home, "cache"))
        if not gfx:
            env["J5_NO_GFX"] = "1"
        out = subprocess.run([program, "--disc", disc], env=env, capture_output=True, text=True, timeout=300)
    m = LINE.search(out.stderr)
    if out.returncode != 0 or not m:
        sys.exit("demo_bench: the run failed (%d):\n%s" % (out.returncode, out.stderr[-2000:]))
    return int(m.group(2)), int(m.group(3))


def main():
    program, disc = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    print("%-12s %6s %12s %12s %12s %12s" % ("demo", "runs", "avg min us", "avg median", "worst min", "worst median"))
    for name, gfx in (("no graphics", False), ("EGL", True)):
        results = [run(program, disc, gfx) for _ in range(runs)]
        avg = [a for a, _ in results]
        worst = [w for _, w in results]
        print("%-12s %6d %12d %12d %12d %12d" % (name, runs, min(avg), statistics.median(avg), min(worst),
                                                  statistics.median(worst)))


if __name__ == "__main__":
    main()
