#!/bin/bash
# Builds the index file reader's fuzz target with clang's libFuzzer into OUT_DIR (again only
# when a source changed) and runs it for SECONDS. Exits 77 (skipped) when clang++ or its fuzzer
# runtime is not installed. Findings are left in OUT_DIR as crash-* files.
#
#   run_fuzz.sh SOURCE_DIR OUT_DIR [SECONDS]
set -euo pipefail

source_dir=$(cd "$1" && pwd)
mkdir -p "$2"
out_dir=$(cd "$2" && pwd)
seconds=${3:-25}

cxx=""
for candidate in "${FUZZ_CXX:-}" clang++ clang++-14; do
  if [[ -n "$candidate" ]] && command -v "$candidate" >/dev/null 2>&1; then
    cxx=$candidate
    break
  fi
done
if [[ -z "$cxx" ]]; then
  echo "fuzz: clang++ not found; skipped"
  exit 77
fi

binary="$out_dir/index_reader_fuzz"
flags=(-std=c++20 -g -O2 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -I "$source_dir/src")

if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
     "$cxx" -x c++ - "${flags[@]}" -o "$out_dir/probe_fuzz" >/dev/null 2>&1; then
  echo "fuzz: $cxx cannot build libFuzzer targets (is libclang-rt-dev installed?); skipped"
  exit 77
fi
rm -f "$out_dir/probe_fuzz"

# The console only shows the echo: built without coverage, so the fuzzer spends its time on the
# reader and the merge rather than on scrolling the screen model.
fuzzed_sources=("$source_dir"/src/indexfile/*.cpp "$source_dir"/src/store/*.cpp
                "$source_dir"/tests/fuzz/index_reader_fuzz.cpp)
console_sources=("$source_dir"/src/console/{console,screen,dialogue,textfile,fatal}.cpp)
if [[ ! -x "$binary" ]] ||
   [[ -n "$(find "$source_dir/src/indexfile" "$source_dir/src/store" "$source_dir/src/console" \
              "$source_dir/tests/fuzz" -newer "$binary" -print -quit)" ]]; then
  echo "fuzz: building $binary with $cxx"
  objects=()
  mkdir -p "$out_dir/objects"
  for source in "${fuzzed_sources[@]}" "${console_sources[@]}"; do
    object="$out_dir/objects/$(basename "$source" .cpp).o"
    if [[ " ${console_sources[*]} " == *" $source "* ]]; then
      "$cxx" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=}" -c "$source" -o "$object"
    else
      "$cxx" "${flags[@]}" -c "$source" -o "$object"
    fi
    objects+=("$object")
  done
  "$cxx" "${flags[@]}" "${objects[@]}" -o "$binary"
fi

mkdir -p "$out_dir/corpus"
cd "$out_dir"
echo "fuzz: running for ${seconds}s"
"$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -dict="$source_dir/tests/fuzz/index.dict" -artifact_prefix="$out_dir/" -print_final_stats=1 \
  "$out_dir/corpus" "$source_dir/tests/fuzz/seeds"
