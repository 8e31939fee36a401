#!/bin/bash
# Builds the index file reader's fuzz target with clang's libFuzzer into OUT_DIR (again only
# when a source changed) and runs it for SECONDS. Exits 77 (skipped) when clang++ or its fuzzer
# runtime is not installed. Findings are left in OUT_DIR as crash-* files.
#
#   run_fuzz.sh SOURCE_DIR OUT_DIR [SECONDS]
set -euo pipefail

source "$(dirname "$0")/fuzz_build.sh"
fuzz_setup 25 "$@"

# The file helpers (opening, the safe save) are built without coverage, so the fuzzer spends its
# time on the reader and the merge.
fuzzed_sources=("$source_dir"/src/indexfile/*.cpp "$source_dir"/src/store/*.cpp
                "$source_dir"/tests/fuzz/index_reader_fuzz.cpp)
plain_sources=("$source_dir"/src/files/*.cpp "$source_dir"/src/text/utf8.cpp)
libraries=()
watched=("$source_dir/src/indexfile" "$source_dir/src/store" "$source_dir/src/files" "$source_dir/tests/fuzz")
binary="$out_dir/index_reader_fuzz"
fuzz_build "$binary"

mkdir -p "$out_dir/corpus"
cd "$out_dir"
echo "fuzz: running for ${seconds}s"
"$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -dict="$source_dir/tests/fuzz/index.dict" -artifact_prefix="$out_dir/" -print_final_stats=1 \
  "$out_dir/corpus" "$source_dir/tests/fuzz/seeds"
