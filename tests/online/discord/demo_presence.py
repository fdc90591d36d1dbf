#!/usr/bin/env python3
"""The program boots the demo disc while a fake Discord app listens in a
temporary XDG_RUNTIME_DIR: the handshake and the presence it sends must be
the JSON written out below, and with discord_presence=0 nothing may reach
the socket.

  demo_presence.py --program quorvane --disc demo.iso --work DIR
                   --app-id ID --releases URL --invite URL [--off]
"""
import argparse
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

READY = {"cmd": "DISPATCH", "data": {"v": 1, "user": {"id": "1", "username": "player"}}, "evt": "READY",
         "nonce": None}


def fail(message, log=""):
    sys.exit("FAIL: " + message + ("\nlog:\n" + log if log else ""))


def frame(op, payload):
    data = payload.encode()
    return struct.pack("<II", op, len(data)) + data


class Frames:
    """Frames of one client, taken as they arrive."""

    def __init__(self, conn):
        self.conn = conn
        self.buf = b""
        self.closed = False

    def next(self, timeout):
        end = time.monotonic() + timeout
        while True:
            if len(self.buf) >= 8:
                op, n = struct.unpack("<II", self.buf[:8])
                if len(self.buf) >= 8 + n:
                    payload = self.buf[8:8 + n].decode()
                    self.buf = self.buf[8 + n:]
                    return op, payload
            left = end - time.monotonic()
            if self.closed or left <= 0:
                return None
            ready, _, _ = select.select([self.conn], [], [], left)
            if ready:
                # A program that quits with our last reply unread resets
                # the connection instead of closing it: both are its end.
                try:
                    chunk = self.conn.recv(65536)
                except ConnectionResetError:
                    chunk = b""
                if not chunk:
                    self.closed = True
                self.buf += chunk

    def reply(self, data):
        try:
            self.conn.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            self.closed = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--disc", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--app-id", required=True)
    ap.add_argument("--releases", required=True)
    ap.add_argument("--invite", required=True)
    ap.add_argument("--off", action="store_true")
    a = ap.parse_args()

    version = subprocess.run([a.program, "--version"], capture_output=True, text=True, check=True).stdout.split()[1]
    shutil.rmtree(a.work, ignore_errors=True)
    home, xdg = os.path.join(a.work, "home"), os.path.join(a.work, "xdg")
    os.makedirs(home)
    os.makedirs(xdg, mode=0o700)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(os.path.join(xdg, "discord-ipc-0"))
    listener.listen(4)

    env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "TMP", "TEMP", "J5_SET")}
    env.update(HOME=home, XDG_DATA_HOME=home, XDG_RUNTIME_DIR=xdg, J5_NO_GFX="1", J5_HEADLESS="1",
               J5_LOG_STDERR="1", J5_NO_CARD="1", J5_NO_AUDIO="1", J5_DISCORD="1")
    if a.off:
        env["J5_SET"] = "discord_presence=0"
    started = int(time.time())
    proc = subprocess.Popen([a.program, "--disc", a.disc], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    log_lines = []
    guest_running = threading.Event()

    def read_log():
        for line in proc.stderr:
            log_lines.append(line)
            # A report the demo makes after its first retraces, when the
            # game has told the presence that it runs.
            if "gx: 7 textures from the disc" in line:
                guest_running.set()

    reader = threading.Thread(target=read_log)
    reader.start()

    def log():
        return "".join(log_lines)

    if a.off:
        rc = proc.wait(timeout=60)
        reader.join()
        listener.setblocking(False)
        try:
            listener.accept()
            fail("the program connected with discord_presence=0", log())
        except BlockingIOError:
            pass
        if rc != 0:
            fail("the program ended with %d" % rc, log())
        n = log().count("Rich Presence is off (GAME > Discord Rich Presence)")
        if n != 1:
            fail("the off line was logged %d times, not once" % n, log())
        print("discord_presence=0: nothing reached the socket")
        return

    listener.settimeout(20)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        proc.kill()
        fail("the program did not connect", log())
    frames = Frames(conn)
    hello = frames.next(10)
    want = '{"v":1,"client_id":"%s"}' % a.app_id
    if hello != (0, want):
        proc.kill()
        fail("handshake %r, not %r" % (hello, (0, want)), log())
    if not guest_running.wait(30):
        proc.kill()
        fail("the demo did not start", log())
    conn.sendall(frame(1, json.dumps(READY)))
    sent = []
    while True:
        f = frames.next(60)
        if f is None:
            break
        sent.append(f)
        frames.reply(frame(1, json.dumps({"cmd": "SET_ACTIVITY", "data": {}, "evt": None, "nonce": str(len(sent))})))
    rc = proc.wait(timeout=60)
    reader.join()
    ended = int(time.time())
    if rc != 0:
        fail("the program ended with %d" % rc, log())
    if not frames.closed:
        fail("the socket was not closed", log())

    # The demo is no stage the game knows: "Starting up", timed from the
    # first report of the running game.
    tail = ('"assets":{"large_image":"icon","large_text":"Quorvane %s"},"buttons":[{"label":"Get Quorvane",'
            '"url":"%s"},{"label":"Join the Discord","url":"%s"}]' % (version, a.releases, a.invite))
    if not 1 <= len(sent) <= 2:
        fail("%d frames after the handshake, not one or two: %r" % (len(sent), sent), log())
    for i, (op, payload) in enumerate(sent):
        m = re.search(r'"timestamps":\{"start":(\d+)\},', payload)
        timed = ""
        if m:
            start = int(m.group(1))
            if not started <= start <= ended:
                fail("start %d outside the run (%d to %d)" % (start, started, ended), log())
            timed = '"timestamps":{"start":%d},' % start
        elif i == len(sent) - 1:
            fail("the last presence has no time: %s" % payload, log())
        want = ('{"cmd":"SET_ACTIVITY","args":{"pid":%d,"activity":{"details":"Starting up",%s%s}},"nonce":"%d"}'
                % (proc.pid, timed, tail, i + 1))
        if (op, payload) != (1, want):
            fail("frame %d:\n  %r\nnot\n  %r" % (i + 1, (op, payload), (1, want)), log())
    text = log()
    back = text.find("the game returned from its entry point")
    closed = text.find("Rich Presence ends with the program: connection to the Discord app closed")
    if back < 0 or closed < back:
        fail("the worker did not close its connection on the way out", text)
    print("the presence sent: %s" % sent[-1][1])


if __name__ == "__main__":
    main()
