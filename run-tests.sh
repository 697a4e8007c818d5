#!/usr/bin/env bash
# Builds the program and every test, then runs them all with CTest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh g++ cmake make libgtest-dev python3 python3-matplotlib snakemake time
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZARAVEVEZO_TESTS=ON -DPython3_EXECUTABLE=/usr/bin/python3
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
