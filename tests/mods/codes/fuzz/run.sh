#!/usr/bin/env bash
# Builds the codes.ini fuzz target with clang's libFuzzer and runs it for a
# bounded time, seeded with a few hand-made files and, where Debian's
# dolphin-emu is installed, Dolphin's own game settings that hold codes.
# Usage: run.sh SOURCE_DIR WORK_DIR SECONDS [CLANGXX]
set -euo pipefail
src=$1 work=$2 seconds=$3 cxx=${4:-clang++}
mkdir -p "$work"
rm -rf "$work/seeds" "$work/corpus"
mkdir -p "$work/seeds" "$work/corpus"

source "$src/tests/support/libfuzzer.sh"
codes="$src/src/mods/codes"
fuzz_build "$work/codes_fuzz" "$cxx" "$src" \
  "$codes/text.cpp" "$codes/ini.cpp" "$codes/classify.cpp" "$codes/gecko.cpp" "$codes/action_replay.cpp" \
  "$codes/asm_blocks.cpp" "$codes/memory.cpp" "$src/tests/mods/codes/fuzz/codes_fuzz.cpp"

cat > "$work/seeds/all_kinds.ini" <<'INI'
# notes
[Gecko]
$Speed [Maker]
*Runs fast
04100000 3F800000
20100000 00000001
C2004000 00000002
38600001 38800002
60000000 00000000
E2000001 80008000
$Loop
86000000 00000001
6600FFFE 00000000
[Gecko_Enabled]
$Speed
$Loop
[ActionReplay]
$Fill
00000000 84100000
00000001 01030001
08100000 00000001
04100010 00000001
[ActionReplay_Enabled]
$Fill
[ActionReplay_Disabled]
$Other
[OnFrame]
# a comment
$Patch
0x80101234:word:0xBEEF:0x1234
[OnFrame_Enabled]
$Patch
[Video_Settings]
wide = 1
INI
dolphin=/usr/share/games/dolphin-emu/sys/GameSettings
if [ -d "$dolphin" ]; then
  mapfile -t found < <(grep -l -E '^\[(Gecko|ActionReplay|OnFrame)\]' "$dolphin"/*.ini || true)
  for f in "${found[@]:0:300}"; do cp "$f" "$work/seeds/"; done
fi

cd "$work"
fuzz_run ./codes_fuzz "$seconds" 8192 20 corpus seeds
