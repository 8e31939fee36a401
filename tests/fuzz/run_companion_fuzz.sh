#!/bin/bash
# Builds the companion file's fuzz targets with clang's libFuzzer into OUT_DIR (again only when
# a source changed) and runs each for SECONDS: the reader, and the attaching in parts held
# against the attaching in one go. Exits 77 (skipped) when clang++ or its fuzzer
# runtime is not installed. Findings are left in OUT_DIR as crash-* files.
#
#   run_companion_fuzz.sh SOURCE_DIR OUT_DIR [SECONDS]
set -euo pipefail

source "$(dirname "$0")/fuzz_build.sh"
fuzz_setup 15 "$@"

fuzzed_sources=("$source_dir"/src/indexfile/companion_format.cpp "$source_dir"/src/indexfile/companion_reader.cpp
                "$source_dir"/tests/fuzz/companion_fuzz.cpp)
# The companion's path follows symbolic links with the safe save's follow_links.
plain_sources=("$source_dir"/src/text/utf8.cpp "$source_dir"/src/files/safe_save.cpp)
libraries=()
watched=("$source_dir/src/indexfile/companion_format.cpp" "$source_dir/src/indexfile/companion_reader.cpp"
         "$source_dir/src/indexfile/companion_format.h" "$source_dir/src/indexfile/companion_line.h"
         "$source_dir/src/text" "$source_dir/src/files/safe_save.cpp" "$source_dir/tests/fuzz/companion_fuzz.cpp")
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

# The attaching: the reader's sources, the loading and the store.
fuzzed_sources=("$source_dir"/src/indexfile/companion_format.cpp "$source_dir"/src/indexfile/companion_reader.cpp
                "$source_dir"/src/indexfile/companion_load.cpp "$source_dir"/src/indexfile/companion_parts.cpp
                "$source_dir"/src/store/*.cpp
                "$source_dir"/tests/fuzz/companion_parts_fuzz.cpp)
watched+=("$source_dir/src/indexfile/companion_load.cpp" "$source_dir/src/indexfile/companion_load.h"
          "$source_dir/src/indexfile/companion_parts.cpp" "$source_dir/src/indexfile/companion_parts.h"
          "$source_dir/src/store" "$source_dir/tests/fuzz/companion_parts_fuzz.cpp")
parts_binary="$out_dir/companion_parts_fuzz"
fuzz_build "$parts_binary"
parts_seeds="$out_dir/parts-seeds"
mkdir -p "$parts_seeds" "$out_dir/parts-corpus"
for seed in "$seeds"/*; do
  { printf '\x0b'; cat "$seed"; } > "$parts_seeds/$(basename "$seed")"
done
echo "fuzz: running the attaching in parts for ${seconds}s"
"$parts_binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out_dir/parts-" -print_final_stats=1 "$out_dir/parts-corpus" "$parts_seeds"
