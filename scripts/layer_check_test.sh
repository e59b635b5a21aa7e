#!/bin/sh
# Runs layer_check.sh on small trees, each a clean tree with one file added, and
# checks that it passes what points down and fails, naming the file, on what does not.
# Usage: layer_check_test.sh SOURCE_DIR
set -u
check="$(cd "$1" && pwd)/scripts/layer_check.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-layers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A file that includes the given project headers.
write() {  # path, included paths...
  written="$1"
  shift
  mkdir -p "$(dirname "$written")"
  : >"$written"
  for path in "$@"; do echo "#include \"$path\"" >>"$written"; done
}

# The clean tree: one file a layer and a platform folder, each including what it may.
clean_tree() {
  write platform/posix/unique_fd.h
  write platform/time/clock.h platform/posix/unique_fd.h
  write platform/screen/local_screen.h
  write platform/line/line.h platform/time/clock.h platform/posix/unique_fd.h
  write platform/files/text_file.h platform/posix/unique_fd.h
  write platform/console/sysop_console.h platform/screen/local_screen.h platform/time/clock.h
  write platform/logging/system_log.h platform/posix/unique_fd.h
  write platform/programs/programs.h platform/line/line.h platform/files/text_file.h
  write platform/monitoring/node_socket.h platform/console/sysop_console.h platform/screen/local_screen.h
  write fossil/fossil.h platform/line/line.h
  write door/door.h fossil/fossil.h platform/console/sysop_console.h
  write door/door_view.h platform/screen/local_screen.h
  write app/app.h door/door_view.h platform/files/text_file.h
  write monitor/session.h platform/monitoring/node_socket.h
  write tools/dsz.cpp platform/programs/programs.h
  write main/main.cpp app/app.h door/door.h platform/line/line.h
}

failures=0
# name | added file | its include | exit status | what the check must say
while IFS='|' read -r name added include status message; do
  tree="$scratch/$name"
  mkdir -p "$tree"
  (cd "$tree" && clean_tree && { [ -z "$added" ] || write "$added" "$include"; })
  output=$(sh "$check" "$tree" 2>&1)
  got=$?
  if [ "$got" -ne "$status" ] || ! printf '%s\n' "$output" | grep -qF -- "$message"; then
    echo "layer_check_test: $name: exit status $got (wanted $status), said:"
    printf '%s\n' "$output"
    echo "layer_check_test: $name: wanted it to say: $message"
    failures=$((failures + 1))
  fi
done <<'EOF'
CleanTree|||0|every include points down
ProgramsUseTheLine|platform/programs/child_path.cpp|platform/line/line.h|0|every include points down
DoorIncludesTheApplication|door/screen.cpp|app/app.h|1|door/screen.cpp includes app/app.h, which door/ may not use
PlatformIncludesTheDoor|platform/files/dos_path.cpp|door/door.h|1|platform/files/dos_path.cpp includes door/door.h, which platform/ may not use
ApplicationIncludesTheLine|app/flow.cpp|platform/line/line.h|1|app/flow.cpp includes platform/line/line.h, which app/ may not use
ApplicationReachesTheLineThroughTheDoor|app/flow.cpp|door/door.h|1|app/ reaches platform/line/line.h through the headers it includes
PosixIncludesTheClock|platform/posix/system_error.cpp|platform/time/clock.h|1|platform/posix/system_error.cpp includes platform/time/clock.h, which platform/posix/ may not use
ClockIncludesTheScreenItsPeer|platform/time/wait.cpp|platform/screen/local_screen.h|1|platform/time/wait.cpp includes platform/screen/local_screen.h, which platform/time/ may not use
LineIncludesTheConsoleItsPeer|platform/line/serial_line.cpp|platform/console/sysop_console.h|1|platform/line/serial_line.cpp includes platform/console/sysop_console.h, which platform/line/ may not use
ScreenIncludesTheConsoleAbove|platform/screen/cp437.cpp|platform/console/sysop_console.h|1|platform/screen/cp437.cpp includes platform/console/sysop_console.h, which platform/screen/ may not use
ConsoleIncludesMonitoringAbove|platform/console/curses_console.cpp|platform/monitoring/node_socket.h|1|platform/console/curses_console.cpp includes platform/monitoring/node_socket.h, which platform/console/ may not use
ProgramsIncludeMonitoringTheirPeer|platform/programs/programs.cpp|platform/monitoring/node_socket.h|1|platform/programs/programs.cpp includes platform/monitoring/node_socket.h, which platform/programs/ may not use
AFolderWithoutARank|platform/sound/beep.h|platform/posix/unique_fd.h|1|platform/sound/beep.h is in platform/sound, which has no rank among platform's folders
EOF

[ "$failures" -eq 0 ] || exit 1
echo "layer_check_test: every case held"
