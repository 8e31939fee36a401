#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
set -euo pipefail
packages=(g++ make cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev clang libclang-rt-14-dev
          mtools dosfstools genisoimage fdisk man-db groff-base dpkg-dev file
          lintian python3-debian bash-completion
          zlib1g-dev qemu-utils libdsk-utils libcdio-utils zip unzip
          libarchive-dev jlha-utils p7zip-full gcab arj)
# A second ISO 9660 reader for the disk image tests (isoinfo shows one record of a multi-extent file).
packages+=(xorriso)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
