#!/bin/bash
# Builds the disk image fuzz target (FAT and ISO 9660 sources) with clang's libFuzzer into
# OUT_DIR (again only when a source changed) and runs it for SECONDS, from seed images made
# by dosfstools, mtools, sfdisk and genisoimage. Exits 77 (skipped) when clang++ or its
# fuzzer runtime is not installed. Findings are left in OUT_DIR as crash-* files.
#
#   run_disk_fuzz.sh SOURCE_DIR OUT_DIR [SECONDS]
set -euo pipefail

source "$(dirname "$0")/fuzz_build.sh"
fuzz_setup 20 "$@"

fuzzed_sources=("$source_dir"/src/disk/*.cpp "$source_dir"/src/text/*.cpp "$source_dir"/tests/fuzz/disk_image_fuzz.cpp)
plain_sources=()
libraries=(-lz)
watched=("$source_dir/src/disk" "$source_dir/src/text" "$source_dir/tests/fuzz/disk_image_fuzz.cpp")
binary="$out_dir/disk_image_fuzz"
fuzz_build "$binary"

# Seed images, small enough to mutate: whole FAT12 and ISO volumes, the first part of FAT16
# and FAT32 volumes (their folders lie near the start), and a FAT12 volume behind an MBR.
seeds="$out_dir/seeds"
if [[ ! -f "$seeds/done" ]]; then
  rm -rf "$seeds" && mkdir -p "$seeds/tree/SUB/DEEP"
  (
    cd "$seeds"
    export MTOOLS_SKIP_CHECK=1
    printf a > tree/A.TXT && printf b > tree/SUB/B.TXT && printf c > tree/SUB/DEEP/C.TXT
    fill() { mmd -i "$1" ::SUB ::SUB/DEEP && mcopy -i "$1" tree/A.TXT :: && mcopy -i "$1" tree/SUB/B.TXT ::SUB &&
             mcopy -i "$1" tree/SUB/DEEP/C.TXT "::SUB/DEEP/long name.text" && mattrib -i "$1" +a ::SUB; }
    mkfs.fat -C -F 12 fat12.img 64 >/dev/null && fill fat12.img
    mkfs.fat -C -F 16 -s 1 fat16.img 4096 >/dev/null && fill fat16.img && truncate -s 96K fat16.img
    mkfs.fat -C -F 32 -s 1 -f 1 -R 2 fat32.img 34000 >/dev/null && fill fat32.img && truncate -s 300K fat32.img
    truncate -s 128K mbr.img && printf 'start=2, size=126, type=1\n' | sfdisk -q mbr.img >/dev/null 2>&1 &&
      dd if=fat12.img of=mbr.img bs=512 seek=2 conv=notrunc status=none
    genisoimage -quiet -no-pad -o cd.iso tree
    rm -rf tree
  ) && touch "$seeds/done"
fi

mkdir -p "$out_dir/corpus"
cd "$out_dir"
echo "fuzz: running for ${seconds}s"
"$binary" -max_total_time="$seconds" -max_len=320000 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -artifact_prefix="$out_dir/" -print_final_stats=1 "$out_dir/corpus" "$seeds"
