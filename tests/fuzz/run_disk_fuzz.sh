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
# and FAT32 volumes (their folders lie near the start), and a FAT12 volume behind an MBR; then
# images as they are found: long names whole and broken, a folder named "/", folders that
# differ in case, a truncated volume, a file larger than its volume, Joliet and Rock Ridge
# names, a file in several extents, a CD image in a partition.
seeds="$out_dir/seeds"
if [[ ! -f "$seeds/done-3" ]]; then
  rm -rf "$seeds" && mkdir -p "$seeds/tree/SUB/DEEP" "$seeds/names/Foto map/2019" "$seeds/multi"
  (
    cd "$seeds"
    export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
    printf a > tree/A.TXT && printf b > tree/SUB/B.TXT && printf c > tree/SUB/DEEP/C.TXT
    fill() { mmd -i "$1" ::SUB ::SUB/DEEP && mcopy -i "$1" tree/A.TXT :: && mcopy -i "$1" tree/SUB/B.TXT ::SUB &&
             mcopy -i "$1" tree/SUB/DEEP/C.TXT "::SUB/DEEP/long name.text" && mattrib -i "$1" +a ::SUB; }
    mkfs.fat -C -F 12 fat12.img 64 >/dev/null && fill fat12.img
    mkfs.fat -C -F 16 -s 1 fat16.img 4096 >/dev/null && fill fat16.img && truncate -s 96K fat16.img
    mkfs.fat -C -F 32 -s 1 -f 1 -R 2 fat32.img 34000 >/dev/null && fill fat32.img && truncate -s 300K fat32.img
    truncate -s 128K mbr.img && printf 'start=2, size=126, type=1\n' | sfdisk -q mbr.img >/dev/null 2>&1 &&
      dd if=fat12.img of=mbr.img bs=512 seek=2 conv=notrunc status=none
    genisoimage -quiet -no-pad -o cd.iso tree

    # Where a FAT12/16 image's root folder and its cluster 2 (the first folder made) begin.
    field() { od -An -tu"$3" -j"$2" -N"$3" "$1" | tr -d ' '; }
    root_at() { echo $(( ($(field "$1" 14 2) + $(field "$1" 16 1) * $(field "$1" 22 2)) * 512 )); }
    data_at() { echo $(( $(root_at "$1") + $(field "$1" 17 2) * 32 )); }
    put() { printf "$2" | dd of="$1" bs=1 seek="$3" conv=notrunc status=none; }

    # SUB's "." turned into "/": a folder named "/" that leads back to itself.
    cp fat12.img slash.img && put slash.img / "$(data_at slash.img)"
    # Long names with blanks, dots and accents, 255 characters in SUB (its chain crosses a
    # cluster), 8.3 names in small letters; and the same with the first chain's checksum wrong.
    printf 1 > 'names/Holiday picture.jpeg' && printf 2 > 'names/Élan vital.Ünï' && printf 3 > names/readme.txt &&
      printf 4 > "names/$(printf 'n%.0s' $(seq 1 251)).txt" && printf 5 > 'names/Foto map/2019/x y.jpeg'
    mkfs.fat -C -F 12 lfn.img 160 >/dev/null && mmd -i lfn.img ::SUB && mcopy -i lfn.img names/*.* :: &&
      mcopy -i lfn.img names/n* ::SUB && mcopy -s -i lfn.img 'names/Foto map' ::
    cp lfn.img lfn_broken.img && root=$(root_at lfn_broken.img) &&
      put lfn_broken.img "\\$(printf %o $(( $(field lfn_broken.img $((root + 32 + 13)) 1) ^ 1 )))" $((root + 32 + 13))
    # "abc" beside "ABC".
    mkfs.fat -C -F 12 case.img 64 >/dev/null && mmd -i case.img ::ABC ::DEF && mcopy -i case.img tree/A.TXT ::ABC &&
      mcopy -i case.img tree/A.TXT ::DEF && put case.img abc $(( $(root_at case.img) + 32 ))
    # Cut short, and A.TXT (the root's second entry) made 1,114,113K large.
    cp fat12.img truncated.img && truncate -s 20K truncated.img
    cp fat12.img hugefile.img && put hugefile.img '\000\004\000\104' $(( $(root_at hugefile.img) + 32 + 28 ))
    # Joliet and Rock Ridge names (a 200-letter one in a continuation area), a hidden file.
    printf s > names/secret.txt && : > names/empty1 && : > names/empty2 &&
      printf 6 > "names/$(printf 'r%.0s' $(seq 1 200))" &&
      genisoimage -quiet -no-pad -input-charset utf-8 -J -R -hidden secret.txt -o cd_names.iso names
    # HUGE.BIN's record doubled, the first marked as going on in the next (4 GiB - 2 KiB).
    printf 12345 > multi/HUGE.BIN && printf x > multi/AFTER.TXT &&
      genisoimage -quiet -no-pad -iso-level 3 -o cd_multi.iso multi &&
      at=$(( $(grep -m1 -obUa 'HUGE.BIN;1' cd_multi.iso | cut -d: -f1) - 33 )) &&
      length=$(field cd_multi.iso $at 1) && end=$(( (at / 2048 + 1) * 2048 )) &&
      dd if=cd_multi.iso of=record.bin bs=1 skip=$at count=$(( end - at - length )) status=none &&
      dd if=record.bin of=cd_multi.iso bs=1 seek=$(( at + length )) conv=notrunc status=none && rm record.bin &&
      put cd_multi.iso '\200' $(( at + 25 )) && put cd_multi.iso '\000\370\377\377\377\377\370\000' $(( at + 10 ))
    # A CD image in partition 1 (type 0x17) at sector 64.
    truncate -s 160K cd_part.img && printf 'start=64, size=256, type=17\n' | sfdisk -q cd_part.img >/dev/null 2>&1 &&
      dd if=cd.iso of=cd_part.img bs=512 seek=64 conv=notrunc status=none
    # Records hard to pair with their Joliet ones: empty files whose 8.3 names clash, folders
    # holding only folders, a tree deeper than 8 folders (moved to rr_moved, RE and CL entries).
    mkdir -p 'pairs/Holiday photos/Summer' 'pairs/Holiday videos/Summer' pairs/d1/d2/d3/d4/d5/d6/d7/d8/d9 &&
      : > 'pairs/Empty one.txt' && : > 'pairs/Empty two.txt' && printf 7 > 'pairs/Holiday photos/Summer/a.jpg' &&
      printf 8 > 'pairs/Holiday videos/Summer/b.jpg' && printf 9 > pairs/d1/d2/d3/d4/d5/d6/d7/d8/d9/deep.txt &&
      genisoimage -quiet -no-pad -input-charset utf-8 -J -R -o cd_pairs.iso pairs
    rm -rf tree names multi pairs
  ) && touch "$seeds/done-3"
fi

mkdir -p "$out_dir/corpus"
cd "$out_dir"
echo "fuzz: running for ${seconds}s"
"$binary" -max_total_time="$seconds" -max_len=320000 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -artifact_prefix="$out_dir/" -print_final_stats=1 "$out_dir/corpus" "$seeds"
