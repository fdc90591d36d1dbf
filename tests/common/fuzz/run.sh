#!/usr/bin/env bash
# Builds the disc fuzz target with clang's libFuzzer and runs it for a bounded
# time on a fresh seed corpus.
# Usage: run.sh SOURCE_DIR WORK_DIR SEEDS_TOOL DOLPHIN_TOOL SECONDS [CLANGXX]
set -euo pipefail
src=$1 work=$2 seeds=$3 dolphin=$4 seconds=$5 cxx=${6:-clang++}
mkdir -p "$work"
rm -rf "$work/seeds" "$work/corpus" "$work/home"
mkdir -p "$work/seeds" "$work/corpus" "$work/home"

"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$src/src" "$src/src/common/disc.cpp" "$src/src/common/junk.cpp" "$src/tests/common/fuzz/disc_fuzz.cpp" \
  -lzstd -o "$work/disc_fuzz"

"$seeds" "$work/seeds"
# Real containers as Dolphin writes them, junk records included.
HOME="$work/home" QT_QPA_PLATFORM=offscreen "$dolphin" convert -u "$work/home/user" \
  -i "$work/seeds/disc.iso" -o "$work/seeds/dolphin.rvz" -f rvz -b 32768 -c zstd -l 5 >/dev/null
HOME="$work/home" QT_QPA_PLATFORM=offscreen "$dolphin" convert -u "$work/home/user" \
  -i "$work/seeds/disc.iso" -o "$work/seeds/dolphin-none.rvz" -f rvz -b 65536 -c none >/dev/null
# The plain disc is mostly filler; keep the corpus small by cutting it.
head -c 4096 "$work/seeds/disc.iso" > "$work/seeds/disc-head.iso"

cd "$work"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ./disc_fuzz -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len=262144 -print_final_stats=1 corpus seeds
