#!/usr/bin/env bash
# Builds the texture-file fuzz target with clang's libFuzzer and runs it for a
# bounded time on seeds ImageMagick makes and the files it found once.
# Usage: texture_run.sh SOURCE_DIR WORK_DIR SECONDS [CLANGXX]
set -euo pipefail
src=$1 work=$2 seconds=$3 cxx=${4:-clang++}
z=$src/extern/zezedo
rm -rf "$work"
mkdir -p "$work/obj" "$work/seeds" "$work/corpus"

flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -I "$z/include" -I "$src/extern" -I "$src")
pids=()
for s in "$z"/lib/core/{config,logging}.cpp "$z"/lib/gfx/replacement/{dds_io,png_io,decode_gate}.cpp \
         "$z"/lib/gfx/decode/{texture_format,device_caps}.cpp \
         "$src/tests/extern/zezedo/fuzz/texture_file_fuzz.cpp"; do
  "$cxx" "${flags[@]}" -c "$s" -o "$work/obj/$(basename "$s").o" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
"$cxx" -fsanitize=fuzzer,address,undefined "$work"/obj/*.o -lpng -lfmt -o "$work/texture_fuzz"

# Files the fuzzer found once (a 175-byte PNG whose chunk claimed 2 GiB).
cp "$src"/tests/extern/zezedo/fuzz/texture_seeds/* "$work/seeds/"
cd "$work/seeds"
convert -size 16x8 gradient:red-blue -define dds:compression=dxt1 -define dds:mipmaps=3 dxt1.dds
convert -size 16x8 gradient:red-blue -alpha set -define dds:compression=dxt5 -define dds:mipmaps=1 dxt5.dds
convert -size 8x8 gradient:red-blue -alpha set -define dds:compression=none -define dds:mipmaps=2 bgra.dds
convert -size 8x4 gradient: -define png:color-type=0 -define png:bit-depth=1 grey1.png
convert -size 8x4 gradient: -alpha set -define png:color-type=4 -define png:bit-depth=16 ga16.png
convert -size 8x4 gradient:red-blue -define png:color-type=3 palette.png
convert -size 8x4 gradient:red-blue -alpha set -define png:color-type=6 rgba.png
cd "$work"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ./texture_fuzz -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2560 -max_len=65536 -print_final_stats=1 corpus seeds
