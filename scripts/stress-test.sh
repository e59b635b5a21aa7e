#!/bin/sh
# Runs the whole ctest suite of the GCC build N times (default 5) while every core
# is kept busy by one CPU-bound stress-ng worker, and reports each failure with its
# output. A test that fails only here waits for a time instead of a state.
# Usage: sh scripts/stress-test.sh [N]
set -eu
cd "$(dirname "$0")/.."
runs="${1:-5}"
case "$runs" in
  '' | *[!0-9]*) echo "usage: sh scripts/stress-test.sh [N]  (N runs, default 5)" >&2; exit 2 ;;
esac
sh scripts/install-deps.sh
jobs="$(nproc)"
cmake -S . -B build -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" >/dev/null

logs="$(pwd)/build/stress"
rm -rf "$logs"
mkdir -p "$logs"
# The load ends with the script however it ends; its own time limit is a net for a
# script killed outright.
stress-ng --cpu "$jobs" --cpu-method matrixprod --timeout 4h --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT INT TERM

failures=0
run=1
while [ "$run" -le "$runs" ]; do
  log="$logs/run-$run.log"
  started=$(date +%s)
  if (cd build && ctest -j"$jobs" --timeout 300 --output-on-failure) >"$log" 2>&1; then
    echo "run $run of $runs: passed in $(($(date +%s) - started)) s"
  else
    failed=$(sed -n 's/^[0-9]*:\(.*\)$/\1/p' build/Testing/Temporary/LastTestsFailed.log 2>/dev/null || true)
    count=$(printf '%s\n' "$failed" | grep -c . || true)
    [ "$count" -gt 0 ] || count=1
    failures=$((failures + count))
    echo "run $run of $runs: $count failed in $(($(date +%s) - started)) s (the whole log: $log)"
    for name in $failed; do
      echo "---- $name"
      # ctest prints a failed test's output after its result line, up to the next test's.
      awk -v name="$name" '
        index($0, " " name " ") && / Test +#/ { show = 1; print; next }
        show && (/ Test +#/ || /^ *Start +[0-9]+:/ || /tests passed/) { show = 0 }
        show' "$log"
    done
  fi
  run=$((run + 1))
done
echo "stress-test: $failures failures in $runs runs with $jobs busy workers"
[ "$failures" -eq 0 ]
