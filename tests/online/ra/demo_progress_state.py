#!/usr/bin/env python3
"""An achievement's progress goes back with a save state: the demo disc runs
with achievements on against a fake service and saves a state during its
scenes, then loads it a second and a half later (J5_STATE_SCRIPT).

"Kept Count" counts the demo's frames from its 20th (a hit each time the
frame counter moves, 180 of them) and unlocks when the 180th hit comes with
the counter at 200: that holds when the hits go back with the memory. Had
the load left the hits where they were, they would be 180 before the
counter is back at 197, and "Early" would unlock; had it lost them, the
counter would pass 200 short of 180 hits and "Kept Count" would never
unlock. The unlock must come after the load.

  demo_progress_state.py --program quorvane --disc demo.iso --symbols guest_demo.symbols.txt --work DIR
"""
import argparse
import os
import shutil
import subprocess

from fake_ra import Service, achievement, fail, gamecube_hash, symbol

SAVE_AT, LOAD_AT = 1.0, 2.5  # seconds after the first retrace
FROM, HITS = 20, 180


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--disc", required=True)
    ap.add_argument("--symbols", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()

    frames = "0xG%06x" % symbol(a.symbols, "s_framesShown")
    # A hit for each move of the counter once it has reached FROM.
    counted = "N:%s>=%d_%s!=d%s.%d." % (frames, FROM, frames, frames, HITS)
    service = Service(gamecube_hash(a.disc), [
        achievement(9201, "Kept Count", "%s_%s=%d" % (counted, frames, FROM + HITS)),
        achievement(9202, "Early", "%s_%s<%d" % (counted, frames, FROM + HITS - 3)),
    ])
    shutil.rmtree(a.work, ignore_errors=True)
    home, states = os.path.join(a.work, "home"), os.path.join(a.work, "states")
    os.makedirs(home)
    os.makedirs(states)
    env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "TMP", "TEMP", "J5_SET")}
    env.update(HOME=home, XDG_DATA_HOME=home, J5_NO_GFX="1", J5_HEADLESS="1", J5_LOG_STDERR="1", J5_NO_CARD="1",
               J5_NO_AUDIO="1", J5_STATE_DIR=states, J5_STATE_SCRIPT="%g:save:3,%g:load:3" % (SAVE_AT, LOAD_AT),
               **service.environment())
    proc = subprocess.run([a.program, "--disc", a.disc], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, timeout=90)
    service.stop()
    log = proc.stderr
    if proc.returncode != 0:
        fail("the program ended with %d" % proc.returncode, log)
    lines = log.splitlines()

    def first(text):
        for i, line in enumerate(lines):
            if text in line:
                return i
        fail("no line with %r" % text, log)

    loaded = first("slot 3 loaded in")
    if first("slot 3 captured in") > loaded:
        fail("the load came before the save", log)
    unlocked = first("achievement unlocked: Kept Count (5 points)")
    if unlocked < loaded:
        fail("Kept Count unlocked before the load: the test proves nothing (line %d, load at line %d)" %
             (unlocked, loaded), log)
    if "achievement unlocked: Early" in log:
        fail("the load left the hits where they were", log)
    if service.awards() != ["9201"]:
        fail("awards %s" % service.awards(), log)
    if "demo: exit 0" not in log:
        fail("the demo did not finish", log)
    seconds = lambda i: float(lines[i].split("]")[0].strip("[ ").split()[0])
    print("Kept Count unlocked %.1f s after the load; requests: %s" % (seconds(unlocked) - seconds(loaded),
                                                                      " ".join(service.kinds())))


if __name__ == "__main__":
    main()
