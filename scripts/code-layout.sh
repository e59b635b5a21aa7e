#!/bin/sh
# Writes main/code_layout.ld: traces a call to a Release build of the door under
# callgrind and lists the code that ran until the door waited for keys, so that the
# link gathers it (see bench/layout/code_layout.cpp). Run it again when the bench's
# "PSS of a node waiting for a key" grows after a change. The build directory is
# QUORLIN_LAYOUT_BUILD, or build-layout beside the work tree.
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUORLIN_LAYOUT_BUILD:-$source_dir/../build-layout}
# callgrind traces the call.
sh "$source_dir/scripts/install-deps.sh" valgrind
# Traced as linked without the layout: callgrind names no code in the block's segment.
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORLIN_LINK_MAP=ON \
  -DQUORLIN_USE_CODE_LAYOUT=OFF >/dev/null
cmake --build "$build_dir" -j6 --target quorlin quorlin_code_layout >/dev/null
"$build_dir/bench/quorlin_code_layout" "$build_dir/quorlin" "$build_dir/quorlin.map" "$source_dir/main/code_layout.ld"
