#!/usr/bin/env python3
"""Save states of the demo disc: the time to capture a state on the main
thread, to hash, compress and write it in the background, to check and load
it, and the file's size; minimum and median over several runs of the
program, each saving and loading three slots during the demo's scenes.

  states_bench.py PROGRAM DISC [RUNS]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

SCRIPT = "0.8:save:1,1.1:load:1,1.4:save:2,1.7:load:2,2.0:save:3,2.3:load:3"
CAPTURED = re.compile(r"slot \d captured in ([0-9.]+) ms")
WRITTEN = re.compile(r"slot \d written: \S+ \(([0-9.]+) MiB, ([0-9]+) ms\)")
LOADED = re.compile(r"slot \d loaded in ([0-9.]+) ms \(file checks ([0-9.]+) ms\)")


def run(program, disc, gfx):
    with tempfile.TemporaryDirectory(prefix="qv_states_bench") as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, J5_HEADLESS="1", J5_LOG_STDERR="1", J5_NO_CARD="1",
                   J5_NO_AUDIO="1", J5_CACHE_DIR=os.path.join(home, "cache"),
                   J5_STATE_DIR=os.path.join(home, "states"), J5_STATE_SCRIPT=SCRIPT)
        if gfx:
            env.pop("J5_NO_GFX", None)
        else:
            env["J5_NO_GFX"] = "1"
        out = subprocess.run([program, "--disc", disc], env=env, capture_output=True, text=True, timeout=300)
        states = os.path.join(home, "states")
        sizes = [os.path.getsize(os.path.join(states, n)) / 1024 for n in os.listdir(states) if n.endswith(".j5s")]
    log = out.stderr
    captured = [float(m.group(1)) for m in CAPTURED.finditer(log)]
    written = [float(m.group(2)) for m in WRITTEN.finditer(log)]
    loaded = [(float(m.group(1)), float(m.group(2))) for m in LOADED.finditer(log)]
    if out.returncode != 0 or len(captured) != 3 or len(written) != 3 or len(loaded) != 3 or len(sizes) != 3:
        sys.exit("states_bench: the run failed (%d):\n%s" % (out.returncode, log[-3000:]))
    return captured, written, loaded, sizes


def row(name, values):
    print("  %-30s %10.1f %10.1f" % (name, min(values), statistics.median(values)))


def main():
    program, disc = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    for name, gfx in (("no graphics", False), ("EGL", True)):
        captured, written, loaded, sizes = [], [], [], []
        for _ in range(runs):
            c, w, l, z = run(program, disc, gfx)
            captured += c
            written += w
            loaded += l
            sizes += z
        print("demo, %s: %d saves and %d loads in %d runs" % (name, len(captured), len(loaded), runs))
        print("  %-30s %10s %10s" % ("", "minimum", "median"))
        row("capture on the main thread ms", captured)
        row("hash, compress, write ms", written)
        row("load: checks and restore ms", [ms for ms, _ in loaded])
        row("load: file checks alone ms", [ms for _, ms in loaded])
        row("file KiB", sizes)


if __name__ == "__main__":
    main()
