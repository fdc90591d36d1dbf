#!/usr/bin/env python3
"""The menu driven over the running demo in a 1280x960 window on an Xvfb of
its own: F1 from the X server's keyboard opens it (read back from a
screenshot) and Escape closes it; the scripted pad, text and cheat tests
move through it and log what they see, against golden lines; the volume
the pad set reaches the sound dump.

  menu_input.py --program quorvane --disc demo.iso --font FONT --work DIR
"""
import ctypes
import os
import subprocess
import sys
import struct
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import menu_window as mw  # noqa: E402
import window_harness as wh  # noqa: E402

# The defaults: volume 100, sound in the background on. RB and LB change
# the tab, the stick and the d-pad the row (AUDIO's rows: the volume, in
# steps of 5, then the speakers, then the background switch), A presses,
# B in the game closes. The demo ends before the step after B.
PAD_GOLDEN = [
    "pad test start                 : open 1 tab GAME row 0 volume 100 background 1",
    "pad test RB                    : open 1 tab DISPLAY row 0 volume 100 background 1",
    "pad test RB                    : open 1 tab AUDIO row 0 volume 100 background 1",
    "pad test LB                    : open 1 tab DISPLAY row 0 volume 100 background 1",
    "pad test RB                    : open 1 tab AUDIO row 0 volume 100 background 1",
    "pad test stick down            : open 1 tab AUDIO row 1 volume 100 background 1",
    "pad test d-pad up              : open 1 tab AUDIO row 0 volume 100 background 1",
    "pad test d-pad left            : open 1 tab AUDIO row 0 volume 95 background 1",
    "pad test stick left            : open 1 tab AUDIO row 0 volume 90 background 1",
    "pad test d-pad down            : open 1 tab AUDIO row 1 volume 90 background 1",
    "pad test A                     : open 1 tab AUDIO row 1 volume 90 background 1",
]
# On the ACHIEVEMENTS page's user-name row (row 2): Enter edits, two words
# typed, Enter keeps them; Enter, "x", Escape drops the "x" and leaves the
# menu open.
TEXT_GOLDEN = [
    "text test: user '', editing 0",
    "text test: editing 1 after Enter",
    "text test: user 'agentcorvin', editing 0",
    "text test: after Esc: user 'agentcorvin', editing 0, menu open 1",
]
# On the Tessor rifle's row (row 11, bit 2) of the CHEATS page: a story-gated
# weapon warns on the first press; three rows up is "Every weapon" (row 8),
# which warns the same way. The demo ends before the steps after these.
CHEAT_GOLDEN = [
    "cheat test: Tessor pressed once: weapons 0",
    "cheat test: Tessor pressed again: weapons 4",
    "cheat test: Tessor pressed a third time: weapons 0",
    "cheat test: on row 8",
    "cheat test: Every weapon pressed once: weapons 0",
]


fail = wh.failer("menu_input")


class Keyboard:
    """Key presses through the X server's test extension, to the program's
    window (given the focus: no window manager does)."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            fail("cannot open " + display)

    def focus(self):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x.XQueryTree(self.d, self.x.XDefaultRootWindow(self.d), ctypes.byref(root), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(n))
        if n.value == 0:
            fail("no window on the display")
        self.x.XSetInputFocus(self.d, children[n.value - 1], 2, 0)  # RevertToParent, CurrentTime
        self.x.XSync(self.d, 0)

    def press(self, name, hold=0.15):
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))
        self.t.XTestFakeKeyEvent(self.d, code, 1, 0)
        self.x.XFlush(self.d)
        time.sleep(hold)
        self.t.XTestFakeKeyEvent(self.d, code, 0, 0)
        self.x.XFlush(self.d)


def start(args, display, env, name, extra):
    work = os.path.join(args.work, name)
    os.makedirs(work)
    log_path = os.path.join(work, "log.txt")
    # One working folder for all runs: the pipeline cache the first run
    # fills spares the later ones its compiling.
    with open(log_path, "w") as log:
        prog = subprocess.Popen([os.path.abspath(args.program), "--disc", os.path.abspath(args.disc)],
                                env=dict(env, J5_AUDIO_DUMP=os.path.join(work, "sound.wav"), **extra), stdout=log, stderr=subprocess.STDOUT, cwd=args.work)
    return prog, work, log_path


def stop(prog):
    prog.kill()
    prog.wait()


def finish(prog, log_path):
    """The demo's run to its end, for its whole sound."""
    try:
        prog.wait(timeout=60)
    except subprocess.TimeoutExpired:
        stop(prog)
        fail("the demo did not end (see %s)" % log_path)


def menu_lines(log_path, prefix):
    lines = []
    with open(log_path, errors="replace") as f:
        for line in f:
            at = line.find(prefix)
            if "menu" in line[:at] and at >= 0:
                lines.append(line[at:].rstrip("\n"))
    return lines


def settled_row_top(display, work, name, seconds=20):
    """The selected row's bar once two screenshots half a second apart agree
    (the software renderer shows frames late)."""
    last, end = None, time.time() + seconds
    while time.time() < end:
        top = mw.selected_row_top(wh.screenshot(display, os.path.join(work, name + ".rgb")))
        if top is not None and top == last:
            return top
        last = top
        time.sleep(0.5)
    fail("%s: no settled selected row (see %s)" % (name, work))


def dump_peak(work):
    """The loudest sample of the longest file of the sound dump (the demo's
    AX second)."""
    longest = None
    for name in os.listdir(work):
        if name.startswith("sound") and name.endswith(".wav") and os.path.getsize(os.path.join(work, name)) > 44:
            with wave.open(os.path.join(work, name), "rb") as w:
                data = w.readframes(w.getnframes())
            if longest is None or len(data) > len(longest):
                longest = data
    if not longest:
        fail("no sound dump in " + work)
    return max(abs(v) for v in struct.unpack("<%dh" % (len(longest) // 2), longest))


def row_top(args, display, env, row):
    """Where the GAME page's row `row` is marked when the menu opens on it."""
    prog, work, log_path = start(args, display, env, "row%d" % row, {"J5_MENU": "1", "J5_MENU_ROW": str(row)})
    try:
        if not wh.wait_for(log_path, "J5_MENU: open on GAME row %d" % row, 60):
            fail("the menu did not open on row %d (see %s)" % (row, log_path))
        top = settled_row_top(display, work, "row")
        finish(prog, log_path)
        return top
    finally:
        stop(prog)


def check_keyboard(args, display, env):
    """F1 from the X server's keyboard over the running demo opens the menu
    on the GAME page's first row, where the scripted opening puts it (the
    arrows are checked through the cheat test's pushed keys); Escape closes."""
    top0 = row_top(args, display, env, 0)
    prog, work, log_path = start(args, display, env, "keyboard", {})
    try:
        if not wh.wait_for(log_path, "Zezedo up", 60):
            fail("the program did not start its window (see %s)" % log_path)
        time.sleep(0.3)
        keys = Keyboard(display)
        keys.focus()
        keys.press("F1", 0.2)
        if not wh.wait_for(log_path, "F1: open", 10):
            fail("F1 did not open the menu (see %s)" % log_path)
        top = settled_row_top(display, work, "keys")
        if top != top0:
            fail("after F1 the bar is at %d, not on row 0 at %d" % (top, top0))
        keys.press("Escape", 0.2)
        if not wh.wait_for(log_path, "Esc: close", 10):
            fail("Escape did not close the menu (see %s)" % log_path)
    finally:
        stop(prog)


def check_golden(args, display, env, name, extra, prefix, golden, last):
    prog, work, log_path = start(args, display, env, name, dict(extra, J5_MENU="1"))
    if name == "pad":
        check_golden.work = work
    try:
        if not wh.wait_for(log_path, last, 60):
            fail("%s: no '%s' (see %s)" % (name, last, log_path))
        finish(prog, log_path)
    finally:
        stop(prog)
    got = [l for l in menu_lines(log_path, prefix) if "virtual gamepad" not in l]
    if got != golden:
        fail("%s: the log says\n  %s\nnot\n  %s" % (name, "\n  ".join(got), "\n  ".join(golden)))


def main():
    args = wh.setup()
    xvfb, display = wh.start_xvfb()
    env = wh.program_env(args, display, J5_INPUT="1")
    try:
        check_keyboard(args, display, env)
        check_golden(args, display, env, "pad", {"J5_MENU_PAD_TEST": "1"}, "pad test", PAD_GOLDEN, "controller B: close")
        # The pad took the volume to 90 before the demo's AX second: its sound
        # reaches the dump at 0.9 squared of the level at 100 (row 0's run).
        loud, quiet = dump_peak(os.path.join(args.work, "row0")), dump_peak(check_golden.work)
        if loud < 1000 or abs(quiet - round(loud * 0.81)) > 1:
            fail("the sound dump's peak %d at volume 90, %d at 100" % (quiet, loud))
        check_golden(args, display, env, "text", {"J5_MENU_TEXT_TEST": "1", "J5_MENU_SECTION": "5",
                                                  "J5_MENU_ROW": "2"}, "text test", TEXT_GOLDEN, "after Esc")
        check_golden(args, display, env, "cheat", {"J5_MENU_CHEAT_TEST": "1", "J5_MENU_SECTION": "4",
                                                   "J5_MENU_ROW": "11"}, "cheat test", CHEAT_GOLDEN, "Every weapon pressed once")
    finally:
        wh.stop_xvfb(xvfb)
    print("menu_input: F1 and Escape over the running demo; the pad, text and cheat tests' lines; the volume in the dump")


if __name__ == "__main__":
    main()
