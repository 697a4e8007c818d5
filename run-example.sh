#!/usr/bin/env bash
# Builds the program and starts it in examples/, next to the example data file
# example.txt: answer the menus, then type example.txt at "Name of input file: ".
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh g++ cmake make libcli11-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZARAVEVEZO_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target zaravevezo >/dev/null
cd examples
exec ../build/zaravevezo
