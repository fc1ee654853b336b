#!/usr/bin/env bash
# Fuzzes readers under AddressSanitizer and UndefinedBehaviorSanitizer with libFuzzer.
#   scripts/fuzz.sh SECONDS EXT...     e.g. scripts/fuzz.sh 600 bmp tga
# (png_rows: the PNG reader's rows behind a well-formed container, see fuzz/png_rows_fuzzer.cpp)
# Seeds come from tests/data/read/<ext>/, tests/data/crashers/<ext>/ and fuzz/seeds/<ext>/ (inputs
# that reach paths the small fixtures do not, such as a picture large enough for two threads);
# the growing corpus is kept in fuzz/corpus-work/<ext>/ (not committed). Crashing inputs land in fuzz-build/crashes/;
# copy each into tests/data/crashers/<ext>/ once fixed, where the tests replay it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: fuzz.sh SECONDS EXT...}"
shift
[ $# -gt 0 ] || { echo "usage: fuzz.sh SECONDS EXT..." >&2; exit 2; }

"$root/scripts/setup.sh"
command -v clang++ >/dev/null || apt-get install -y -q clang libclang-rt-14-dev
targets=()
for ext in "$@"; do targets+=("fuzz_$ext"); done
# Several fuzzing sessions may share the build folder: one build at a time.
mkdir -p "$root/fuzz-build"
(
  flock 9
  if [ ! -f "$root/fuzz-build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$root/fuzz-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DIMGPROC_FUZZ=ON -DIMGPROC_TESTS=OFF >/dev/null
  fi
  cmake --build "$root/fuzz-build" --target "${targets[@]}"
) 9>"$root/fuzz-build/.lock"

mkdir -p "$root/fuzz-build/crashes"
for ext in "$@"; do
  corpus="$root/fuzz/corpus-work/$ext"
  mkdir -p "$corpus"
  # Every fixture folder of the reader's family seeds it.
  case "$ext" in
    ppm) family="ppm pgm pbm" ;;
    sgi) family="sgi rgb rgba bw" ;;
    tif) family="tif tiff fax" ;;
    jpg) family="jpg jpeg jpe jfif" ;;
    tga) family="tga win vst vda icb" ;;
    pcx) family="pcx pcc scr" ;;
    bmp) family="bmp dib rle" ;;
    rla) family="rla rpf" ;;
    cel) family="cel pic" ;;
    *) family="$ext" ;;
  esac
  seeds=()
  for f in $family; do
    for d in "$root/tests/data/read/$f" "$root/tests/data/crashers/$f" "$root/tests/data/metafile/$f" \
             "$root/fuzz/seeds/$f"; do
      [ -d "$d" ] && seeds+=("$d")
    done
  done
  echo "== fuzzing $ext for ${seconds}s"
  LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp" "$root/fuzz-build/fuzz/fuzz_$ext" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=4096 -max_len=1048576 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz-build/crashes/$ext-" 2>&1 | tail -15
done
