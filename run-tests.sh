#!/usr/bin/env bash
# Builds the program and every test, then runs them all with CTest; then a
# second build with AddressSanitizer and UndefinedBehaviorSanitizer runs the
# unit tests and the quick golden runs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh g++ clang cmake make libcli11-dev libgtest-dev python3 python3-matplotlib python3-numpy \
  snakemake chromium time
jobs=$(nproc)
python=/usr/bin/python3

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZARAVEVEZO_TESTS=ON -DPython3_EXECUTABLE=$python
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== benchmark smoke run =="
$python bench/bench.py smoke --bin build/zaravevezo

echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer) =="
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARAVEVEZO_SANITIZE=ON \
      -DZARAVEVEZO_TESTS=ON -DPython3_EXECUTABLE=$python
cmake --build build-sanitize -j"$jobs" --target zaravevezo unit_tests app_unit_tests data_unit_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-sanitize/tests/unit_tests --gtest_brief=1
build-sanitize/tests/app_unit_tests --gtest_brief=1
build-sanitize/tests/data_unit_tests --gtest_brief=1
(cd tests/e2e && ZARAVEVEZO_BIN="$PWD/../../build-sanitize/zaravevezo" ZARAVEVEZO_ROOT="$PWD/../.." \
   GOLDEN_SUBSET=quick $python -m unittest test_golden)
