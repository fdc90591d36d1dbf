#!/usr/bin/env python3
"""The whole product on the demo disc (tests/menu/product_run.py: the
launcher, the keyboard and a virtual pad, the menu, a save state, a pack, a
mod, codes and achievements, in the 1280x960 window under Xvfb): the wall
time per demo frame from its start to its last frame (the menu, the save and
the load and the frames it replays included) and the program's peak memory,
minimum and median over several runs.

  product_bench.py BUILD [RUNS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    demo = os.path.join(build, "guest", "demo")
    frames, peaks = [], []
    with tempfile.TemporaryDirectory(prefix="qv_product_bench") as work:
        for i in range(runs):
            stats = os.path.join(work, "stats.json")
            out = subprocess.run([sys.executable, os.path.join(HERE, "..", "tests", "menu", "product_run.py"),
                                  "--program", os.path.join(build, "src", "app", "quorvane"),
                                  "--disc", os.path.join(demo, "demo.iso"),
                                  "--symbols", os.path.join(demo, "guest_demo.symbols.txt"),
                                  "--sounds", os.path.join(demo, "disc", "snd"),
                                  "--textures", os.path.join(demo, "disc", "tex"),
                                  "--font", "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
                                  "--work", os.path.join(work, "run"), "--stats", stats],
                                 capture_output=True, text=True, timeout=600)
            if out.returncode != 0 or not os.path.exists(stats):
                sys.exit("product_bench: run %d failed:\n%s%s" % (i + 1, out.stdout[-3000:], out.stderr[-2000:]))
            with open(stats) as f:
                s = json.load(f)
            frames.append(s["frame_ms"])
            peaks.append(s["peak_rss_kib"] / 1024)
            os.remove(stats)
    print("product_bench: %d runs" % runs)
    print("  wall time per demo frame: minimum %.1f ms, median %.1f ms" % (min(frames), statistics.median(frames)))
    print("  peak memory:              minimum %.0f MiB, median %.0f MiB" % (min(peaks), statistics.median(peaks)))


if __name__ == "__main__":
    main()
