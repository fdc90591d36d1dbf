#!/usr/bin/env python3
"""Runs every GoogleTest binary of a build whose tests carry one of the
given ctest labels once more as a whole, each test twice in a shuffled
order (--gtest_repeat=2 --gtest_shuffle), so a test that leans on state
another left behind, or on running first, fails here. ctest runs each test
alone in a fresh process and would never see that.

  repeat-tests.py --build build --labels unit,guest [--jobs 6] [--seed N]

The shuffle seed is printed, so a failure can be run again in the same
order. Exit status 1 when any binary fails.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor


def binaries(build, labels):
    """(binary, working directory, labels) of each GoogleTest binary with
    a test under one of `labels`, from ctest's own list."""
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True, capture_output=True,
                         text=True).stdout
    found = {}
    for test in json.loads(out)["tests"]:
        command = test.get("command") or []
        if not any(arg.startswith("--gtest_filter=") for arg in command):
            continue
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if not set(props.get("LABELS", [])) & labels:
            continue
        found.setdefault(command[0], props.get("WORKING_DIRECTORY", build))
    return sorted(found.items())


def run(binary, cwd, seed, timeout):
    start = time.monotonic()
    args = [binary, "--gtest_repeat=2", "--gtest_shuffle", "--gtest_random_seed=%d" % seed, "--gtest_brief=1"]
    try:
        r = subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=timeout)
        code, text = r.returncode, r.stdout + r.stderr
    except subprocess.TimeoutExpired as e:
        code = "timeout"
        text = (e.stdout or b"").decode(errors="replace") + (e.stderr or b"").decode(errors="replace")
    return binary, code, text, time.monotonic() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--labels", default="unit")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    p.add_argument("--seed", type=int, default=0, help="shuffle seed; 0 picks one")
    p.add_argument("--timeout", type=int, default=900, help="seconds per binary")
    args = p.parse_args()
    labels = set(args.labels.split(","))
    seed = args.seed or random.randint(1, 99999)
    found = binaries(args.build, labels)
    if not found:
        print("repeat-tests: no GoogleTest binaries labelled %s in %s" % (args.labels, args.build), file=sys.stderr)
        return 1
    print("repeat-tests: %d binaries (%s), each test twice, shuffled with seed %d" % (len(found), args.labels, seed))
    failed = []
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for binary, code, text, seconds in pool.map(lambda b: run(b[0], b[1], seed, args.timeout), found):
            name = os.path.relpath(binary, args.build)
            if code == 0:
                print("  ok   %6.1f s  %s" % (seconds, name))
                continue
            failed.append(name)
            print("  FAIL %6.1f s  %s (%s)" % (seconds, name, code))
            tail = text.strip().splitlines()[-40:]
            print("\n".join("        " + line for line in tail))
    if failed:
        print("repeat-tests: %d of %d binaries fail when their tests run twice, shuffled (seed %d): %s" %
              (len(failed), len(found), seed, " ".join(failed)))
        return 1
    print("repeat-tests: all %d binaries pass twice, shuffled" % len(found))
    return 0


if __name__ == "__main__":
    sys.exit(main())
