#!/bin/sh
# Installs what is missing, builds everything and runs every test twice: built by
# GCC, then built by clang with ASan and UBSan; then the fuzzers. Every build,
# the benchmarks' too, treats a compiler warning as an error.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_WERROR=ON
cmake --build build -j"$jobs" --target all quorlin_bench
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300)

cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_SANITIZE=ON \
  -DQUORLIN_WERROR=ON
cmake --build build-sanitize -j"$jobs" --target all quorlin_bench
# Every report goes to a file, so that one from a process whose standard error is
# /dev/null, or whose end no test looks at, fails the run as well.
reports="$(pwd)/build-sanitize/sanitizer-reports"
leaks="$(pwd)/scripts/leaks.supp"
rm -rf "$reports"
mkdir -p "$reports"
status=0
(cd build-sanitize &&
  ASAN_OPTIONS="log_path=$reports/asan" UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1" \
    LSAN_OPTIONS="suppressions=$leaks:print_suppressions=0" \
    ctest --output-on-failure -j"$jobs" --timeout 300) || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "== $report"
    cat "$report"
  done
  echo "test.sh: the sanitizers reported faults (above; the files are in $reports)" >&2
  exit 1
fi
[ "$status" -eq 0 ]

QUORLIN_WERROR=ON sh scripts/fuzz.sh
