# What the fuzz run scripts share, sourced by them: finding clang++ with a libFuzzer runtime,
# and building a fuzz target again only when one of its sources changed.

# fuzz_setup DEFAULT_SECONDS SOURCE_DIR OUT_DIR [SECONDS]
# Sets source_dir and out_dir (absolute; OUT_DIR is made), seconds, cxx and flags. Exits 77
# (skipped) when clang++ or its fuzzer runtime is not installed.
fuzz_setup() {
  source_dir=$(cd "$2" && pwd)
  mkdir -p "$3"
  out_dir=$(cd "$3" && pwd)
  seconds=${4:-$1}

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

  # The version stands in the build file only.
  local version
  version=$(sed -n 's/^project(talvor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
  flags=(-std=c++20 -g -O2 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
         -fno-omit-frame-pointer -I "$source_dir/src" "-DTALVOR_VERSION=\"$version\"")
  if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
       "$cxx" -x c++ - "${flags[@]}" -o "$out_dir/probe_fuzz" >/dev/null 2>&1; then
    echo "fuzz: $cxx cannot build libFuzzer targets (is libclang-rt-dev installed?); skipped"
    exit 77
  fi
  rm -f "$out_dir/probe_fuzz"
}

# fuzz_build BINARY
# Builds BINARY from the arrays fuzzed_sources (with coverage) and plain_sources (without it),
# linked with the array libraries, when it is missing or older than a path of the array watched.
fuzz_build() {
  local binary=$1
  if [[ -x "$binary" ]] && [[ -z "$(find "${watched[@]}" -newer "$binary" -print -quit)" ]]; then
    return
  fi
  echo "fuzz: building $binary with $cxx"
  local objects=() source object
  mkdir -p "$out_dir/objects"
  for source in "${fuzzed_sources[@]}"; do
    object="$out_dir/objects/$(basename "$source" .cpp).o"
    "$cxx" "${flags[@]}" -c "$source" -o "$object"
    objects+=("$object")
  done
  for source in "${plain_sources[@]}"; do
    object="$out_dir/objects/$(basename "$source" .cpp).o"
    "$cxx" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=}" -c "$source" -o "$object"
    objects+=("$object")
  done
  "$cxx" "${flags[@]}" "${objects[@]}" "${libraries[@]}" -o "$binary"
}
