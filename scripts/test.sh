#!/bin/sh
# Installs what is missing, builds everything and runs every test twice: built by
# GCC, then built by clang with ASan and UBSan; then the fuzzers. Every build,
# the benchmarks' too, treats a compiler warning as an error.
# The sanitized build and the fuzz build run from the start in the background, at
# a lower priority: they take the processors that the GCC build and its tests leave
# idle. The fuzzers run beside the sanitized tests. A background step's output is
# kept in build-logs/ and shown whole where the run waits for it; a step that fails
# fails the run.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs="$(nproc)"
logs="$(pwd)/build-logs"
rm -rf "$logs"
mkdir -p "$logs"

# Each background step is a process group of its own, ended whole when the run
# stops before it waited for the step: on a failure, or on a signal that ends it.
background=""
end_background() {
  # The step itself, when it has not yet made its group.
  for pid in $background; do
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
  done
}
trap end_background EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# start NAME COMMAND...: runs COMMAND in the background, its output in build-logs/NAME.log.
start() {
  name=$1
  shift
  setsid nice -n 10 "$@" >"$logs/$name.log" 2>&1 &
  eval "pid_$name=$!"
  background="$background $!"
}
# finish NAME: waits for the step NAME, shows its output and returns its status.
# Its variables are its own (step_*), so that it never changes a status the run keeps.
finish() {
  eval "step_pid=\$pid_$1"
  step_status=0
  wait "$step_pid" || step_status=$?
  background=$(echo "$background" | sed "s/ $step_pid\$//; s/ $step_pid / /")
  echo "== $1 (build-logs/$1.log)"
  cat "$logs/$1.log"
  if [ "$step_status" -ne 0 ]; then
    echo "test.sh: $1 failed (exit status $step_status; its output is above)" >&2
  fi
  return "$step_status"
}

# New trees are made for Ninja, which starts each compile once its own inputs are
# there, where make builds the libraries and the tests target after target; a tree
# configured before keeps its generator. Only these three trees: the guide's and the
# package's builds run as the sysop's would.
CMAKE_GENERATOR=Ninja cmake -S . -B build -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_WERROR=ON
CMAKE_GENERATOR=Ninja cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORLIN_SANITIZE=ON -DQUORLIN_WERROR=ON
start sanitized_build cmake --build build-sanitize -j"$jobs" --target all quorlin_bench
start fuzz_build env QUORLIN_WERROR=ON CMAKE_GENERATOR=Ninja sh scripts/fuzz.sh build

cmake --build build -j"$jobs" --target all quorlin_bench
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300)

finish sanitized_build
finish fuzz_build
start fuzz_run sh scripts/fuzz.sh run
# Every report goes to a file, so that one from a process whose standard error is
# /dev/null, or whose end no test looks at, fails the run as well.
reports="$(pwd)/build-sanitize/sanitizer-reports"
leaks="$(pwd)/scripts/leaks.supp"
rm -rf "$reports"
mkdir -p "$reports"
sanitized_tests=0
(cd build-sanitize &&
  ASAN_OPTIONS="log_path=$reports/asan" UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1" \
    LSAN_OPTIONS="suppressions=$leaks:print_suppressions=0" \
    ctest --output-on-failure -j"$jobs" --timeout 300) || sanitized_tests=$?
fuzzing=0
finish fuzz_run || fuzzing=$?
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "== $report"
    cat "$report"
  done
  echo "test.sh: the sanitizers reported faults (above; the files are in $reports)" >&2
  exit 1
fi
[ "$sanitized_tests" -eq 0 ] || {
  echo "test.sh: the sanitized tests failed (above)" >&2
  exit 1
}
[ "$fuzzing" -eq 0 ]
