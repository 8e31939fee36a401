#!/bin/bash
# Builds the container fuzz targets (ImageDisk, TeleDisk with LZHUF, CopyQM, VHD, raw CD sectors
# and CUE sheets, zip and gzip) and the archive listing (libarchive) with clang's libFuzzer into OUT_DIR, again only when a source
# changed, and runs each for SECONDS from seeds made by dosfstools, mtools, LibDsk's dsktrans,
# qemu-img, genisoimage, zip and gzip, 7z, tar, lha, gcab and arj (a seed whose tool is missing is
# left out). The shared
# sources are compiled once for all targets. Exits 77 (skipped) when clang++ or its fuzzer
# runtime is not installed. Findings are left in OUT_DIR as crash-<target>-* files.
#
#   run_container_fuzz.sh SOURCE_DIR OUT_DIR [SECONDS] [TARGET...]
set -euo pipefail

source "$(dirname "$0")/fuzz_build.sh"
fuzz_setup 5 "$1" "$2" "${3:-}"
shift $(($# < 3 ? $# : 3))
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(imd teledisk copyqm vhd cd_image packed_image archive)

# The objects of src/disk, src/text and src/archive, the archive's folder and the termination
# flag the listing looks at, with coverage, built again when any source is newer.
objects_dir="$out_dir/objects"
stamp="$objects_dir/built"
if [[ ! -f "$stamp" ]] ||
   [[ -n "$(find "$source_dir/src/disk" "$source_dir/src/text" "$source_dir/src/archive" "$source_dir/src/catalogue/archive_folders.cpp" \
           "$source_dir/src/process/termination.cpp" -newer "$stamp" -print -quit)" ]]; then
  echo "fuzz: building the container readers with $cxx"
  rm -rf "$objects_dir" && mkdir -p "$objects_dir"
  printf '%s\n' "$source_dir"/src/disk/*.cpp "$source_dir"/src/text/*.cpp "$source_dir"/src/archive/*.cpp \
    "$source_dir"/src/catalogue/archive_folders.cpp "$source_dir"/src/process/termination.cpp |
    xargs -P 2 -I{} sh -c '"$0" "$@" -c "{}" -o "'"$objects_dir"'/$(basename "{}" .cpp).o"' "$cxx" "${flags[@]}"
  touch "$stamp"
fi
for target in "${targets[@]}"; do
  binary="$out_dir/${target}_fuzz"
  if [[ ! -x "$binary" ]] || [[ "$stamp" -nt "$binary" ]] || [[ "$source_dir/tests/fuzz/${target}_fuzz.cpp" -nt "$binary" ]] ||
     [[ "$source_dir/tests/fuzz/container_fuzz_common.h" -nt "$binary" ]]; then
    "$cxx" "${flags[@]}" "$source_dir/tests/fuzz/${target}_fuzz.cpp" "$objects_dir"/*.o -lz -larchive -o "$binary"
  fi
done

# Seeds: one small FAT12 floppy in each container, and an ISO image's raw sectors.
seeds="$out_dir/seeds"
if [[ ! -f "$seeds/done" ]] || [[ ! -d "$seeds/archive" ]]; then
  rm -rf "$seeds" && mkdir -p "$seeds"/{imd,teledisk,copyqm,vhd,cd_image,packed_image,archive}
  (
    cd "$seeds"
    export MTOOLS_SKIP_CHECK=1
    mkfs.fat -C -F 12 disk.img 160 >/dev/null
    printf a > A.TXT && mmd -i disk.img ::SUB && mcopy -i disk.img A.TXT ::SUB && mcopy -i disk.img A.TXT ::
    if command -v dsktrans >/dev/null; then
      dsktrans -itype raw -otype imd disk.img imd/disk.imd >/dev/null 2>&1 || true
      dsktrans -itype raw -otype tele disk.img teledisk/disk.td0 >/dev/null 2>&1 || true
      dsktrans -itype raw -otype copyqm disk.img copyqm/disk.cqm >/dev/null 2>&1 || true
    fi
    # A TeleDisk seed whose header says "td": the fuzzer takes it to the LZHUF decoder.
    [[ -f teledisk/disk.td0 ]] && { printf td; tail -c +3 teledisk/disk.td0; } > teledisk/advanced.td0
    if command -v qemu-img >/dev/null; then
      qemu-img convert -f raw -O vpc disk.img vhd/dynamic.vhd
      qemu-img convert -f raw -O vpc -o subformat=fixed disk.img fixed.vhd && tail -c 512 fixed.vhd > vhd/fixed-footer.vhd
      rm -f fixed.vhd
    fi
    mkdir -p tree && printf a > tree/A.TXT && genisoimage -quiet -o cd.iso tree
    sectors=$(($(stat -c %s cd.iso) / 2048))
    for ((s = 0; s < sectors; ++s)); do
      a=$((s + 150))
      printf '\0\377\377\377\377\377\377\377\377\377\377\0'
      printf "\\x$(printf %02d $((a / 4500)))\\x$(printf %02d $((a / 75 % 60)))\\x$(printf %02d $((a % 75)))\\x01"
      dd if=cd.iso bs=2048 skip=$s count=1 status=none
      head -c 288 /dev/zero
    done > cd_image/cd.bin
    printf 'FILE "cd.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' > cd_image/cd.cue
    zip -q packed_image/disk.zip disk.img && gzip -c disk.img > packed_image/disk.gz
    # Archives of a small tree, one holding another.
    mkdir -p tree/SUB && printf a > tree/A.TXT && printf bb > tree/SUB/B.TXT && (cd tree && zip -qr inner.zip A.TXT)
    (cd tree && zip -qr ../archive/a.zip . && tar cf ../archive/a.tar . && tar czf ../archive/a.tgz . &&
     tar cjf ../archive/a.tbz . && tar cJf ../archive/a.txz .)
    command -v 7z >/dev/null && (cd tree && 7z a -bd ../archive/a.7z . >/dev/null)
    command -v lha >/dev/null && (cd tree && lha aq ../archive/a.lzh A.TXT SUB/B.TXT >/dev/null)
    command -v gcab >/dev/null && (cd tree && gcab -c ../archive/a.cab A.TXT SUB/B.TXT >/dev/null)
    command -v arj >/dev/null && (cd tree && arj a -r ../archive/a.arj . >/dev/null)
    rm -rf tree cd.iso disk.img A.TXT
  ) && touch "$seeds/done"
fi

mkdir -p "$out_dir/tmp"
cd "$out_dir"
export TMPDIR="$out_dir/tmp"
for target in "${targets[@]}"; do
  mkdir -p "$out_dir/corpus/$target"
  echo "fuzz: running ${target}_fuzz for ${seconds}s"
  # An xz stream may rightly ask for a dictionary up to the 1 GB that libarchive lets liblzma
  # take (allocated, hardly touched); only more than that is a finding for the archive target.
  malloc_limit=128
  [[ "$target" == archive ]] && malloc_limit=1100
  "$out_dir/${target}_fuzz" -max_total_time="$seconds" -max_len=400000 -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb="$malloc_limit" -artifact_prefix="$out_dir/crash-$target-" -print_final_stats=1 \
    "$out_dir/corpus/$target" "$seeds/$target"
done
