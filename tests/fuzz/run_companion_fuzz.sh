#!/bin/bash
# Builds the companion file reader's fuzz target with clang's libFuzzer into OUT_DIR (again only
# when a source changed) and runs it for SECONDS. Exits 77 (skipped) when clang++ or its fuzzer
# runtime is not installed. Findings are left in OUT_DIR as crash-* files.
#
#   run_companion_fuzz.sh SOURCE_DIR OUT_DIR [SECONDS]
set -euo pipefail

source "$(dirname "$0")/fuzz_build.sh"
fuzz_setup 15 "$@"

fuzzed_sources=("$source_dir"/src/indexfile/companion_format.cpp "$source_dir"/src/indexfile/companion_reader.cpp
                "$source_dir"/tests/fuzz/companion_fuzz.cpp)
plain_sources=("$source_dir"/src/text/utf8.cpp)
libraries=()
watched=("$source_dir/src/indexfile/companion_format.cpp" "$source_dir/src/indexfile/companion_reader.cpp"
         "$source_dir/src/indexfile/companion_format.h" "$source_dir/src/indexfile/companion_line.h"
         "$source_dir/src/text" "$source_dir/tests/fuzz/companion_fuzz.cpp")
binary="$out_dir/companion_fuzz"
fuzz_build "$binary"

seeds="$out_dir/seeds"
mkdir -p "$seeds" "$out_dir/corpus"
printf 'TALVOR INL 1\t3\t2\n0\tBRIEVEN\n0\tFOTO\n2\t2019\nBRIEF   TXTA01\t4711\t2019-07-14 10:22:05\t1\tBrief aan Jan.txt\nCAF%%90    JPGB07\t0\t\t3\tVakantie Itali\xc3\xab.jpg\n' > "$seeds/two"
printf 'TALVOR INL 1\t0\t0\n' > "$seeds/empty"
cd "$out_dir"
echo "fuzz: running for ${seconds}s"
"$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out_dir/" -print_final_stats=1 "$out_dir/corpus" "$seeds"
