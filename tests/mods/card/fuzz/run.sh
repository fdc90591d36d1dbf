#!/usr/bin/env bash
# Builds the card-image and GCI fuzz target with clang's libFuzzer and runs
# it for a bounded time, seeded with small cards and saves made by the card
# code itself.
# Usage: run.sh SOURCE_DIR WORK_DIR SECONDS [CLANGXX]
set -euo pipefail
src=$1 work=$2 seconds=$3 cxx=${4:-clang++}
mkdir -p "$work"
rm -rf "$work/seeds" "$work/corpus"
mkdir -p "$work/seeds" "$work/corpus"

source "$src/tests/support/libfuzzer.sh"
fuzz_build "$work/card_fuzz" "$cxx" "$src" "$src/src/mods/card/card.cpp" "$src/tests/mods/card/fuzz/card_fuzz.cpp"
# The seeds program is the target's code without libFuzzer's main.
"$cxx" -std=c++20 -O1 -fsanitize=fuzzer-no-link -I "$src/src" -DLLVMFuzzerTestOneInput=unusedFuzzEntry \
  "$src/src/mods/card/card.cpp" "$src/tests/mods/card/fuzz/card_fuzz.cpp" "$src/tests/mods/card/fuzz/seeds_main.cpp" \
  -o "$work/card_seeds"
"$work/card_seeds" "$work/seeds"

cd "$work"
# Cards up to 9 blocks: room for the system area and a few files.
fuzz_run ./card_fuzz "$seconds" 73728 20 corpus seeds
