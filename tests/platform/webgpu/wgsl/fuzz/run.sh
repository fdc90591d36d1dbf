#!/usr/bin/env bash
# Builds the WGSL fuzz target with clang's libFuzzer and runs it for a
# bounded time, seeded with the construct cases.
# Usage: run.sh SOURCE_DIR WORK_DIR SECONDS [CLANGXX]
set -euo pipefail
src=$1 work=$2 seconds=$3 cxx=${4:-clang++}
lib=$src/platform/webgpu/wgsl
mkdir -p "$work"
rm -rf "$work/seeds" "$work/corpus"
mkdir -p "$work/seeds" "$work/corpus"

"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$src/platform" -I "$lib" "$lib"/*.cpp "$src/tests/platform/webgpu/wgsl/fuzz/wgsl_fuzz.cpp" \
  -o "$work/wgsl_fuzz"

cp "$src"/tests/platform/webgpu/wgsl/cases/*.wgsl "$work/seeds/"

cd "$work"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ./wgsl_fuzz -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
  -dict="$src/tests/platform/webgpu/wgsl/fuzz/wgsl.dict" corpus seeds
