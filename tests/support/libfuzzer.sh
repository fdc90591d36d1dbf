# Sourced by the fuzz targets' run.sh: a libFuzzer target built with clang
# (AddressSanitizer and UndefinedBehaviorSanitizer, apart from the main
# build) and a run of it bounded in time, memory and input size.

# fuzz_build OUT CXX SOURCE_DIR FILES... [-lLIB...]
fuzz_build() {
  local out=$1 cxx=$2 src=$3
  shift 3
  "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I "$src/src" "$@" \
    -o "$out"
}

# fuzz_run TARGET SECONDS MAX_LEN TIMEOUT CORPUS_DIRS...
fuzz_run() {
  local target=$1 seconds=$2 max_len=$3 timeout=$4
  shift 4
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$target" -max_total_time="$seconds" -timeout="$timeout" \
    -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 "$@"
}
