#!/usr/bin/env python3
"""Checks that every source of a layer includes only headers of its own
layer and the layers below it.

  check_includes.py <src> <layer>=<dir>[,<dir>...] ...

Layers are given lowest first, their folders relative to <src>. A quoted
include is looked up beside the including file, then under <src>; one that
lands in a higher layer, or under <src> outside every layer, is reported
with its file and line. Exit status 1 when there is any.
"""
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc", ".S")


def layer_of(path, layers):
    """Index of the layer whose folder holds `path` (the deepest folder wins), or None."""
    best, depth = None, -1
    for i, (_, dirs) in enumerate(layers):
        for d in dirs:
            if (path == d or path.startswith(d + os.sep)) and len(d) > depth:
                best, depth = i, len(d)
    return best


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = os.path.realpath(sys.argv[1])
    layers = []
    for arg in sys.argv[2:]:
        name, _, dirs = arg.partition("=")
        layers.append((name, [os.path.join(src, d) for d in dirs.split(",") if d]))
    faults = []
    for index, (name, dirs) in enumerate(layers):
        for top in dirs:
            for root, _, files in os.walk(top):
                for f in sorted(files):
                    if not f.endswith(SOURCES):
                        continue
                    path = os.path.join(root, f)
                    if layer_of(path, layers) != index:
                        continue  # a deeper folder of another layer
                    with open(path, errors="replace") as lines:
                        for number, line in enumerate(lines, 1):
                            m = INCLUDE.match(line)
                            if not m:
                                continue
                            header = os.path.join(root, m.group(1))
                            if not os.path.exists(header):
                                header = os.path.join(src, m.group(1))
                                if not os.path.exists(header):
                                    continue  # outside src: platform, zezedo, the system
                            header = os.path.normpath(header)
                            at = layer_of(header, layers)
                            where = os.path.relpath(path, src)
                            if at is None:
                                faults.append("%s:%d: %s includes %s, which is in no layer" %
                                              (where, number, name, m.group(1)))
                            elif at > index:
                                faults.append("%s:%d: %s includes %s of the higher layer %s" %
                                              (where, number, name, m.group(1), layers[at][0]))
    for fault in faults:
        print(fault)
    if faults:
        print("%d upward includes: move the declaration into a call table of the lower layer (docs/layers.md)" %
              len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
