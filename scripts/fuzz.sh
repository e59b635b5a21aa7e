#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with ASan and UBSan and runs each for a
# bounded time on a copy of its seed corpus, so nothing is written into the tree.
# Exits non-zero on any crash, leak, undefined behaviour, hang or broken invariant.
# Usage: fuzz.sh [build|run]   (default: both; run takes the targets build made)
#   FUZZ_SECONDS    seconds per target (default 20)
#   FUZZ_BUILD_DIR  build directory (default build-fuzz in the source tree)
#   FUZZ_TARGETS    the targets to run (default all)
#   QUORLIN_WERROR  ON makes compiler warnings errors (the test command sets it)
set -e
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-20}"
build_dir="${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}"
targets="${FUZZ_TARGETS:-drop_file_fuzz door_startup_fuzz caller_input_fuzz ansi_screen_fuzz telnet_filter_fuzz caller_charset_fuzz key_decoder_fuzz monitor_messages_fuzz}"

step="${1:-all}"
case "$step" in
  all | build | run) ;;
  *)
    echo "usage: fuzz.sh [build|run]" >&2
    exit 2
    ;;
esac

fail() {
  echo "fuzz.sh: $*" >&2
  exit 1
}

build_targets() {
  command -v clang++ >/dev/null 2>&1 ||
    fail "clang++ is missing; the fuzz targets need clang and libFuzzer (sh scripts/install-deps.sh installs them)"
  probe_dir="$(mktemp -d "${TMPDIR:-/tmp}/quorlin-fuzz-probe.XXXXXX")"
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe_dir/probe.cpp"
  if ! clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
    >"$probe_dir/log" 2>&1; then
    cat "$probe_dir/log" >&2
    rm -rf "$probe_dir"
    fail "clang++ cannot link libFuzzer with ASan and UBSan (the Debian package libclang-rt-14-dev has them;" \
      "sh scripts/install-deps.sh installs it)"
  fi
  rm -rf "$probe_dir"

  mkdir -p "$build_dir"
  # shellcheck disable=SC2086
  if ! { cmake -S "$source_dir/fuzz" -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DQUORLIN_WERROR="${QUORLIN_WERROR:-OFF}" &&
    cmake --build "$build_dir" -j"$(nproc)" --target $targets; } >"$build_dir/fuzz-build.log" 2>&1; then
    tail -n 60 "$build_dir/fuzz-build.log" >&2
    fail "building the fuzz targets failed (whole log: $build_dir/fuzz-build.log)"
  fi
}

run_targets() {
  for target in $targets; do
    [ -x "$build_dir/$target" ] || fail "$build_dir/$target is not built (sh scripts/fuzz.sh build builds it)"
  done
  work_dir="$(mktemp -d "${TMPDIR:-/tmp}/quorlin-fuzz.XXXXXX")"
  # Leaks are reported, as ASan does by default; UB stops the run with its stack.
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

  # All targets run at once, each in its own corpus copy; the door targets change
  # their current directory, hence the absolute paths.
  for target in $targets; do
    mkdir -p "$work_dir/$target/corpus" "$work_dir/$target/artifacts"
    cp "$source_dir/fuzz/corpus/$target"/* "$work_dir/$target/corpus/"
    (
      status=0
      "$build_dir/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$work_dir/$target/artifacts/" "$work_dir/$target/corpus" \
        >"$work_dir/$target/log" 2>&1 || status=$?
      echo "$status" >"$work_dir/$target/status"
    ) &
  done
  wait

  failed=0
  for target in $targets; do
    status="$(cat "$work_dir/$target/status")"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work_dir/$target/log")"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work_dir/$target/log")"
    if [ "$status" = 0 ]; then
      echo "fuzz $target: ok, ${runs:-?} inputs in ${seconds} s (${speed:-?} per second)"
    else
      failed=$((failed + 1))
      echo "fuzz $target: FAILED (exit status $status); its log follows"
      tail -n 60 "$work_dir/$target/log"
      echo "fuzz $target: inputs that failed are in $work_dir/$target/artifacts/"
    fi
  done
  count=$(echo $targets | wc -w)
  if [ "$failed" -ne 0 ]; then
    echo "fuzz: $failed of $count targets found faults"
    exit 1
  fi
  echo "fuzz: all $count targets ran clean"
  rm -rf "$work_dir"
}

[ "$step" = run ] || build_targets
[ "$step" = build ] || run_targets
