#!/bin/sh
# Builds the door, the floor door and the benchmarks in Release, then runs every
# benchmark and prints one table. The build directory is QUORLIN_BENCH_BUILD, or
# build-bench beside the work tree. QUORLIN_BENCH_BEFORE names an earlier build of
# the door to measure beside this one; QUORLIN_BENCH_ROUNDS the rounds (5, at least 3);
# QUORLIN_BENCH_ONLY="2 4" runs those groups alone; QUORLIN_BENCH_NODES the idle nodes.
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUORLIN_BENCH_BUILD:-$source_dir/../build-bench}
# strace counts the system calls.
sh "$source_dir/scripts/install-deps.sh"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
       cmake --build "$build_dir" -j6 --target quorlin quorlin_bench; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench: the build failed" >&2
  exit 1
fi
"$build_dir/bench/quorlin_bench"
