#!/bin/sh
# The README's pictures can be made again: scripts/pictures.py plays its calls with
# the programs just built and leaves each picture as an ANSI file, and each shows
# what the README says it shows. (make-pictures.sh renders them with ansilove; this
# test stops before that.)
# Usage: pictures_test.sh SOURCE_DIR DOOR_EXE MONITOR_EXE
set -eu
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-pictures-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "pictures_test: $*" >&2
  exit 1
}

# The minute of the day as the door counts it: 1092 ticks of the PC's clock, 1573040
# ticks a day since local midnight, which turns on other seconds than the clock's minute.
door_minute() {
  date '+%H %M %S %N' | awk '{
    ms = (($1 * 60 + $2) * 60 + $3) * 1000 + int(substr($4, 1, 3))
    print int(int(ms * 1573040 / 86400000) / 1092)
  }'
}
started=$(door_minute)
python3 "$source_dir/scripts/pictures.py" "$source_dir" "$2" "$3" "$scratch" || fail "pictures.py failed"
ended=$(door_minute)
# The calls are given 60 minutes; the time left shows less only by the door's minutes
# that turned while they ran (its minutes go on counting past midnight).
[ "$ended" -ge "$started" ] || ended=$((ended + 1440))
left="60"
turned=$((ended - started))
while [ "$turned" -gt 0 ]; do
  left="$left|$((60 - turned))"
  turned=$((turned - 1))
done
# A picture's text, row by row, without its colours and trailing blanks.
text() { sed -e 's/\x1b\[[0-9;]*m//g' -e 's/ *\r$//' "$scratch/$1.ans"; }
has_row() {
  text "$1" | grep -q -x -F -- "$2" || {
    text "$1" >&2
    fail "$1 has no row \"$2\""
  }
}

for picture in $(grep -o 'docs/pictures/[a-z-]*\.png' "$source_dir/README.md" | sed 's|docs/pictures/||; s|\.png$||'); do
  [ -s "$scratch/$picture.ans" ] || fail "the README shows $picture.png, which pictures.py does not make"
done
has_row sysop-screen " Carol Smith, Springfield Il      Baud:  38400             Quorlin Version 2.10"
keys_row=" [F7] Chat -|- [F10] Return to BBS -|- [Alt-D] Drop to DOS -|- Time Left:    "
text sysop-screen | awk -v row="$keys_row" -v left="^($left)\$" '
  index($0, row) == 1 && substr($0, length(row) + 1) ~ left { found = 1 }
  END { exit !found }' || {
  text sysop-screen >&2
  fail "sysop-screen has no row \"${keys_row}N\" with N of $left"
}
has_row sysop-screen " 2: games and the ANSI art pack I was looking for."
has_row monitor-watching " Dave Miller, Shelbyville Il      Baud:  38400             Quorlin Version 2.10"
text monitor-watching | tail -n 1 | grep -q '^ Watching node 2 (pid [0-9]*)\. Ctrl-\] detaches\.$' ||
  fail "monitor-watching does not end with its attach line: $(text monitor-watching | tail -n 1)"
text monitor-list | grep -q -E "^[0-9]* *1  *($left)  Carol Smith " || fail "monitor-list has no node 1: $(text monitor-list)"
text monitor-list | grep -q -E "^[0-9]* *2  *($left)  Dave Miller " || fail "monitor-list has no node 2: $(text monitor-list)"
text monitor-list | grep -q '^  *watched by ' || fail "monitor-list shows nobody watching: $(text monitor-list)"
echo "pictures_test: $(ls "$scratch"/*.ans | wc -l) pictures made"
