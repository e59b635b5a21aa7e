#!/bin/sh
# Makes the README's pictures from the real programs' output (scripts/pictures.py
# plays the calls) and renders them with ansilove in the PC font:
#   docs/pictures/message-entry.png     the caller's screen: the greeting and the message being typed
#   docs/pictures/review-menu.png       the caller's screen: the review menu after L, the message listed
#   docs/pictures/bulletin.png          the ANSI bulletin the door wrote, as later callers see it
#   docs/pictures/sysop-screen.png      the local screen on the sysop's terminal (tmux) during a call
#   docs/pictures/monitor-list.png      quorlin-monitor listing two nodes, one of them watched
#   docs/pictures/monitor-watching.png  quorlin-monitor watching node 2
# Run it again when the screens change. It installs ansilove and python3 when they
# are missing (Debian packages) and is not part of the tests.
# Usage: make-pictures.sh [BUILD_DIR]   (default: build in the source tree)
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build}
pictures="$source_dir/docs/pictures"

sh "$source_dir/scripts/install-deps.sh" ansilove python3
cmake -S "$source_dir" -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target quorlin quorlin-monitor >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-pictures.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
python3 "$source_dir/scripts/pictures.py" "$source_dir" "$build_dir/quorlin" "$build_dir/quorlin-monitor" "$scratch"

mkdir -p "$pictures"
for name in message-entry review-menu bulletin sysop-screen monitor-watching; do
  ansilove -q -f 80x25 -c 80 -o "$pictures/$name.png" "$scratch/$name.ans" >/dev/null
done
ansilove -q -f 80x25 -c 120 -o "$pictures/monitor-list.png" "$scratch/monitor-list.ans" >/dev/null
ls -l "$pictures"
