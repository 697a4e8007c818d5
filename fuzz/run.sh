#!/bin/sh
# Builds the reader's libFuzzer target (clang, AddressSanitizer and UBSan) and
# runs it for DURATION seconds (default 60) from the seed corpus: fuzz/corpus/,
# examples/ (example.txt) and ../shared/data/ (nancycats.txt and its other
# formats), read where they are at run time, never copied.
#   fuzz/run.sh 600                  # ten minutes
#   MAX_LEN=4096 fuzz/run.sh 600     # inputs cut to 4 kB: many more executions
# New inputs are kept in build-fuzz/corpus; crashes land in build-fuzz/.
set -eu
DURATION=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-fuzz}
SHARED=${SHARED_DATA:-$ROOT/../shared/data}
MAX_LEN=${MAX_LEN:-65536}

command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is needed" >&2; exit 2; }
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DZARAVEVEZO_FUZZ=ON -DZARAVEVEZO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target reader_fuzz -j"$(nproc)"

mkdir -p "$BUILD/corpus"
SEED_DIRS="$ROOT/fuzz/corpus $ROOT/examples"
if [ -d "$SHARED" ]; then SEED_DIRS="$SEED_DIRS $SHARED"; fi

cd "$BUILD"
# New inputs go into the first folder, build-fuzz/corpus; the seed folders are
# only read. MAX_LEN: 65536 by default, so that nancycats.txt (48 kB) is read whole.
# shellcheck disable=SC2086
exec ./fuzz/reader_fuzz -max_total_time="$DURATION" -max_len="$MAX_LEN" -rss_limit_mb=4096 -malloc_limit_mb=2048 \
     -print_final_stats=1 corpus $SEED_DIRS
