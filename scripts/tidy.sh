#!/bin/sh
# Runs clang-tidy, with the checks that .clang-tidy names, over every source of the
# project: the programs, the tests, the benchmarks and the fuzz targets. Any finding
# fails the run. Only configures (for the compile commands); builds nothing.
#   TIDY_BUILD_DIR  where to configure (default build-tidy in the source tree)
#   TIDY_JOBS       clang-tidy processes at once (default: every processor)
set -e
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${TIDY_BUILD_DIR:-$source_dir/build-tidy}"
jobs="${TIDY_JOBS:-$(nproc)}"
sh "$source_dir/scripts/install-deps.sh" clang-tidy

log="$build_dir/configure.log"
mkdir -p "$build_dir"
if ! { cmake -S "$source_dir" -B "$build_dir/main" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON &&
  cmake -S "$source_dir/fuzz" -B "$build_dir/fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  echo "tidy.sh: configuring failed" >&2
  exit 1
fi

# Headers are checked where a source of the project includes them; the fuzz project
# compiles the other sources again, so only its own targets are taken from it.
headers="^$source_dir/(app|bench|door|fossil|fuzz|main|monitor|platform|tests|tools)/"
status=0
run-clang-tidy -quiet -j "$jobs" -p "$build_dir/main" -header-filter="$headers" \
  "^$source_dir/(app|bench|door|fossil|main|monitor|platform|tests|tools)/" || status=1
run-clang-tidy -quiet -j "$jobs" -p "$build_dir/fuzz" -header-filter="$headers" "^$source_dir/fuzz/" || status=1
if [ "$status" -ne 0 ]; then
  echo "tidy.sh: clang-tidy found something (above)" >&2
  exit 1
fi
echo "tidy.sh: no findings"
