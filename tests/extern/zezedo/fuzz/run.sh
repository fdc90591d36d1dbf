#!/usr/bin/env bash
# Builds the command-stream fuzz target with clang's libFuzzer and runs it for
# a bounded time on a fresh seed corpus.
# Usage: run.sh SOURCE_DIR WORK_DIR SEEDS_TOOL SECONDS CLANGXX GX_SOURCES LIBS
#   GX_SOURCES: the sources of the stream library and of every zezedo library
#   below it, absolute, separated by ';'; LIBS: the built archives below
#   those (the WebGPU and SDL layers), linked uninstrumented.
set -euo pipefail
src=$1 work=$2 seeds=$3 seconds=$4 cxx=${5:-clang++}
IFS=';' read -r -a gx_sources <<< "${6:-}"
IFS=';' read -r -a libs <<< "${7:-}"
z=$src/extern/zezedo
mkdir -p "$work"
rm -rf "$work/seeds" "$work/corpus"
mkdir -p "$work/seeds" "$work/corpus"

# One compiler per source, side by side: the layer's sources with the
# sanitizers and coverage, then one link.
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -I "$z/include" -I "$src/extern" -I "$src" -I "$src/platform" -I "$src/tests/extern/zezedo/gfx/sink")
rm -rf "$work/obj"
mkdir -p "$work/obj"
pids=()
sources=("${gx_sources[@]}")
for s in "${sources[@]}" "$src/tests/extern/zezedo/fuzz/stream_fuzz.cpp"; do
  "$cxx" "${flags[@]}" -c "$s" -o "$work/obj/$(basename "$s").o" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
"$cxx" -fsanitize=fuzzer,address,undefined "$work"/obj/*.o "${libs[@]}" -lEGL -lGL -lSDL2 -lxxhash -lfmt -pthread \
  -o "$work/stream_fuzz"

"$seeds" "$work/seeds"
cd "$work"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ./stream_fuzz -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 corpus seeds
