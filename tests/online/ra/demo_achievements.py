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
import hashlib
import http.server
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import urllib.parse


def fail(message, log=""):
    sys.exit("FAIL: " + message + ("\nlog:\n" + log if log else ""))


def gamecube_hash(path):
    """MD5 over the boot block and apploader, then main.dol's sections."""
    with open(path, "rb") as f:
        d = f.read()
    word = lambda at: struct.unpack(">I", d[at:at + 4])[0]
    head = min(0x2440 + 0x20 + word(0x2454) + word(0x2458), 0x100000)
    md5 = hashlib.md5(d[:head])
    dol = word(0x420)
    for i in range(18):
        offset, size = word(dol + i * 4), word(dol + 0x90 + i * 4)
        if size:
            md5.update(d[dol + offset:dol + offset + size])
    return md5.hexdigest()


def symbol(symbols, name):
    with open(symbols) as f:
        for line in f:
            m = re.match(r"^%s = [.a-z]+:0x([0-9A-Fa-f]+);" % re.escape(name), line)
            if m:
                return int(m.group(1), 16)
    fail("%s is not in %s" % (name, symbols))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--disc", required=True)
    ap.add_argument("--symbols", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()

    disc_hash = gamecube_hash(a.disc)
    frames = symbol(a.symbols, "s_framesShown") - 0x80000000
    finished = symbol(a.symbols, "s_finished") - 0x80000000
    achievements = [
        # The demo counts the frames it shows, a 32-bit big-endian word.
        {"ID": 9001, "MemAddr": "0xG%06x>=60" % frames, "Title": "Sixty Frames",
         "Description": "The demo shows its sixtieth frame.", "Points": 5, "BadgeName": "09001"},
        # Its thread flag never holds this value.
        {"ID": 9002, "MemAddr": "0xG%06x=3735928559" % finished, "Title": "Never",
         "Description": "Cannot happen.", "Points": 10, "BadgeName": "09002"},
    ]
    for x in achievements:
        x.update({"Author": "tests", "Flags": 3, "Created": 1700000000, "Modified": 1700000000})
    requests = []
    lock = threading.Lock()

    class Service(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, body):
            data = json.dumps(body).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            fields = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
            with lock:
                requests.append((fields.get("r"), fields, self.headers.get("User-Agent", "")))
            r = fields.get("r")
            if r == "login":
                ok = fields.get("u") == "Player" and fields.get("t") == "tok-123"
                self.answer({"Success": ok, "User": "Player", "DisplayName": "Player", "Token": "tok-123",
                             "Score": 0, "SoftcoreScore": 0, "Messages": 0} if ok else
                            {"Success": False, "Error": "bad token", "Code": "invalid_credentials"})
            elif r == "gameid":
                self.answer({"Success": True, "GameID": 77 if fields.get("m") == disc_hash else 0})
            elif r == "patch":
                self.answer({"Success": True, "PatchData": {"ID": 77, "Title": "Quorvane Demo", "ConsoleID": 16,
                                                            "ImageIcon": "/Images/000077.png",
                                                            "RichPresencePatch": "Display:\nWatching the demo\n",
                                                            "Achievements": achievements, "Leaderboards": []}})
            elif r == "unlocks":
                self.answer({"Success": True, "UserUnlocks": [], "GameID": 77, "HardcoreMode": False})
            elif r in ("postactivity", "ping"):
                self.answer({"Success": True})
            elif r == "awardachievement":
                self.answer({"Success": True, "Score": 5, "AchievementID": int(fields.get("a", "0")),
                             "AchievementsRemaining": 1})
            else:
                self.answer({"Success": False, "Error": "unknown request"})

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    shutil.rmtree(a.work, ignore_errors=True)
    home = os.path.join(a.work, "home")
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "TMP", "TEMP", "J5_SET")}
    env.update(HOME=home, XDG_DATA_HOME=home, J5_NO_GFX="1", J5_HEADLESS="1", J5_LOG_STDERR="1", J5_NO_CARD="1",
               J5_NO_AUDIO="1", J5_RA_HOST="http://127.0.0.1:%d" % server.server_address[1],
               J5_SET="achievements=1;ra_user=Player;ra_token=tok-123")
    proc = subprocess.run([a.program, "--disc", a.disc], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, timeout=90)
    server.shutdown()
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
