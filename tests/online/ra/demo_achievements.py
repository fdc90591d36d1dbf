#!/usr/bin/env python3
"""The program boots the demo disc with achievements on, against a fake
RetroAchievements service on loopback whose set for the demo reads the
demo's own memory (addresses from its symbol list): the disc's hash must be
the one computed here, the login, game data, unlocks and session start must
arrive in order, and the achievement on the demo's frame counter must unlock
during the run and reach the service; the one that can never be true must
not.

  demo_achievements.py --program quorvane --disc demo.iso --symbols guest_demo.symbols.txt --work DIR
"""
import argparse
import os
import shutil
import subprocess

from fake_ra import Service, achievement, fail, gamecube_hash, symbol


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--disc", required=True)
    ap.add_argument("--symbols", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()

    disc_hash = gamecube_hash(a.disc)
    frames = symbol(a.symbols, "s_framesShown")
    finished = symbol(a.symbols, "s_finished")
    service = Service(disc_hash, [
        # The demo counts the frames it shows, a 32-bit big-endian word.
        achievement(9001, "Sixty Frames", "0xG%06x>=60" % frames),
        # Its thread flag never holds this value.
        achievement(9002, "Never", "0xG%06x=3735928559" % finished, points=10),
    ])
    shutil.rmtree(a.work, ignore_errors=True)
    home = os.path.join(a.work, "home")
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "TMP", "TEMP", "J5_SET")}
    env.update(HOME=home, XDG_DATA_HOME=home, J5_NO_GFX="1", J5_HEADLESS="1", J5_LOG_STDERR="1", J5_NO_CARD="1",
               J5_NO_AUDIO="1", **service.environment())
    proc = subprocess.run([a.program, "--disc", a.disc], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, timeout=90)
    service.stop()
    requests = [(r, f, agent) for r, f, agent, _ in service.requests]
    log = proc.stderr
    if proc.returncode != 0:
        fail("the program ended with %d" % proc.returncode, log)
    if "disc hash %s" % disc_hash not in log:
        fail("the program's disc hash is not %s" % disc_hash, log)
    kinds = [r for r, _, _ in requests]
    if kinds[:5] != ["login", "gameid", "patch", "unlocks", "postactivity"]:
        fail("requests %s" % kinds, log)
    awards = [f for r, f, _ in requests if r == "awardachievement"]
    if [f.get("a") for f in awards] != ["9001"]:
        fail("awards %s" % awards, log)
    if awards[0].get("m") != disc_hash or awards[0].get("h") != "0":
        fail("award %s" % awards[0], log)
    if "achievement unlocked: Sixty Frames (5 points)" not in log or "Never" in log.replace("Never\"", ""):
        fail("the log does not show the one unlock", log)
    if "rich presence: Watching the demo" not in log:
        fail("no rich presence line", log)
    for _, _, agent in requests:
        if not agent.startswith("Quorvane/") or "rcheevos/10.6" not in agent:
            fail("user agent %r" % agent, log)
    # The guest's own reports are those of any other run.
    if "demo: exit 0" not in log:
        fail("the demo did not finish", log)
    print("achievement 9001 unlocked at the demo's frame counter %06x; requests: %s" % (frames, " ".join(kinds)))


if __name__ == "__main__":
    main()
