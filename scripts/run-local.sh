#!/bin/sh
# Builds the door and runs it in local mode on a copy of the example door
# directory, so the log and bulletins it writes stay out of the source tree.
set -e
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
sh "$source_dir/scripts/install-deps.sh"
cmake -S "$source_dir" -B "$source_dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$source_dir/build" -j"$(nproc)" --target quorlin dsz >/dev/null
door_dir="${QUORLIN_DOOR_DIR:-${TMPDIR:-/tmp}/quorlin-door}"
mkdir -p "$door_dir"
cp -n "$source_dir"/example/door/* "$door_dir"/ 2>/dev/null || true
cp "$source_dir/example/door/DORINFO1.DEF" "$door_dir/DORINFO1.DEF"
cd "$door_dir"
PATH="$source_dir/build:$PATH" exec "$source_dir/build/quorlin"
