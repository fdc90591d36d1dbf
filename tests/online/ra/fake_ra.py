"""A fake RetroAchievements service on loopback for the program's runs with
achievements on: it knows one player ("Player", token "tok-123") and one
game, the demo disc by its hash, with the achievement set a test gives it,
and records every request it is sent."""
import hashlib
import http.server
import json
import re
import struct
import sys
import threading
import time
import urllib.parse

USER, TOKEN = "Player", "tok-123"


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
    """A symbol's guest address from the demo's symbol list, as the offset
    into main memory that achievement conditions use."""
    with open(symbols) as f:
        for line in f:
            m = re.match(r"^%s = [.a-z]+:0x([0-9A-Fa-f]+);" % re.escape(name), line)
            if m:
                return int(m.group(1), 16) - 0x80000000
    fail("%s is not in %s" % (name, symbols))


def achievement(ident, title, condition, points=5):
    return {"ID": ident, "MemAddr": condition, "Title": title, "Description": "%s (a test)" % title,
            "Points": points, "BadgeName": "%05d" % ident, "Author": "tests", "Flags": 3, "Created": 1700000000,
            "Modified": 1700000000}


class Service:
    """Serves the set until stop(); `requests` holds (kind, fields, user
    agent, seconds since start) in the order they came."""

    def __init__(self, disc_hash, achievements, rich_presence="Display:\nWatching the demo\n"):
        self.requests = []
        lock = threading.Lock()
        start = time.monotonic()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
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
                # No badges: the pop-up goes without its picture.
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                fields = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
                r = fields.get("r")
                with lock:
                    outer.requests.append((r, fields, self.headers.get("User-Agent", ""), time.monotonic() - start))
                if r == "login":
                    ok = fields.get("u") == USER and fields.get("t") == TOKEN
                    self.answer({"Success": ok, "User": USER, "DisplayName": USER, "Token": TOKEN, "Score": 0,
                                 "SoftcoreScore": 0, "Messages": 0} if ok else
                                {"Success": False, "Error": "bad token", "Code": "invalid_credentials"})
                elif r == "gameid":
                    self.answer({"Success": True, "GameID": 77 if fields.get("m") == disc_hash else 0})
                elif r == "patch":
                    self.answer({"Success": True, "PatchData": {"ID": 77, "Title": "Quorvane Demo", "ConsoleID": 16,
                                                                "ImageIcon": "/Images/000077.png",
                                                                "RichPresencePatch": rich_presence,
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

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.host = "http://127.0.0.1:%d" % self.server.server_address[1]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    def kinds(self):
        return [r for r, _, _, _ in self.requests]

    def awards(self):
        return [f.get("a") for r, f, _, _ in self.requests if r == "awardachievement"]

    def environment(self):
        """What the program needs to play against this service."""
        return {"J5_RA_HOST": self.host, "J5_SET": "achievements=1;ra_user=%s;ra_token=%s" % (USER, TOKEN)}
