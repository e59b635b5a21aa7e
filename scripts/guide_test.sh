#!/bin/sh
# Runs every sh block of docs/sysop-guide.md, in order, as one script, in a copy of
# the source tree as a clone has it, with a scratch board tree and install prefix;
# then checks what the commands printed and what they left behind. Nothing is set
# up beforehand but BBS and PREFIX, which the guide's first block takes when set;
# the guide itself puts PREFIX/bin on the PATH.
# Usage: guide_test.sh SOURCE_DIR
set -eu
source_dir=$(cd "$1" && pwd)
guide="$source_dir/docs/sysop-guide.md"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-guide.XXXXXX")
tmux="tmux -L quorlin-guide-$$ -f /dev/null"
listener_pid=""
finish() {
  [ -z "$listener_pid" ] || kill "$listener_pid" 2>/dev/null || true
  $tmux kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT
fail() {
  echo "guide_test: $*" >&2
  exit 1
}
# True once the command succeeds, tried for a minute at least: a bound that only ends
# a hang, never a slow machine's run.
eventually() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt 6000 ] || return 1
    sleep 0.01
  done
}

# Every fenced block is either run here (sh) or a line for a board's configuration
# (text); an unmarked block would be a command nobody tests.
awk '/^```/ {
       if (open) { if ($0 != "```") { print FILENAME ":" NR ": fence inside a block"; bad = 1 } open = 0 }
       else { open = 1; if ($0 != "```sh" && $0 != "```text") { print FILENAME ":" NR ": block is not sh or text: " $0; bad = 1 } }
     }
     END { if (open) { print FILENAME ": unclosed block"; bad = 1 } exit bad }' "$guide" >&2 ||
  fail "the guide's blocks must be marked sh or text"

# The exit statuses are the README's, row for row.
statuses() { sed -n '/^| status | meaning |$/,/^$/{/^|/p}' "$1"; }
[ -n "$(statuses "$source_dir/README.md")" ] || fail "README.md has no exit status table"
statuses "$source_dir/README.md" >"$scratch/readme-statuses"
statuses "$guide" | diff -u "$scratch/readme-statuses" - >&2 || fail "the guide's exit statuses differ from README.md's"

awk '/^```sh$/ { open = 1; next } /^```/ { if (open) print ""; open = 0; next } open' "$guide" >"$scratch/guide.sh"
sed -n 's/.*# prints: //p' "$scratch/guide.sh" >"$scratch/expected"
[ "$(grep -c . "$scratch/guide.sh")" -ge 20 ] || fail "found too few commands in the guide's sh blocks"
[ -s "$scratch/expected" ] || fail "found no '# prints:' lines in the guide"

export BBS="$scratch/srv/bbs" PREFIX="$scratch/usr"
# The source tree: the files git tracks or would (a clone's), without build trees.
mkdir "$scratch/work"
if git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$scratch/work" -xf -
else
  (cd "$source_dir" && tar --exclude='./build*' -cf - .) | tar -C "$scratch/work" -xf -
fi

if ! (cd "$scratch/work" && sh -eu "$scratch/guide.sh" >"$scratch/stdout" 2>"$scratch/stderr"); then
  echo "--- standard output" >&2
  cat "$scratch/stdout" >&2
  echo "--- standard error" >&2
  cat "$scratch/stderr" >&2
  fail "a command of the guide failed (the last output above is its)"
fi

# What the guide says each command prints appears in its output, in order.
if ! awk 'NR == FNR { expected[++count] = $0; next }
          next_line <= count && $0 == expected[next_line + 1] { ++next_line }
          BEGIN { next_line = 0 }
          END { if (next_line < count) { print "missing from the output: " expected[next_line + 1]; exit 1 } }' \
    "$scratch/expected" "$scratch/stdout" >&2; then
  echo "--- expected, in order" >&2
  cat "$scratch/expected" >&2
  echo "--- standard output" >&2
  cat "$scratch/stdout" >&2
  fail "the commands did not print what the guide says"
fi

# The installed door is the one the guide's PATH check finds; the sender is beside
# it, off the PATH, and the door was built to look for it there.
grep -qx "$PREFIX/bin/quorlin" "$scratch/stdout" || fail "command -v did not find $PREFIX/bin/quorlin"
for program in bin/quorlin bin/quorlin-monitor lib/quorlin/dsz; do
  [ -x "$PREFIX/$program" ] || fail "$PREFIX/$program is not installed"
  readelf -S "$PREFIX/$program" | grep -q -e ' \.symtab' -e ' \.debug_' && fail "$PREFIX/$program is not stripped"
done
[ ! -e "$PREFIX/bin/dsz" ] || fail "dsz was installed on the PATH"
grep -q -a -F "$PREFIX/lib/quorlin" "$PREFIX/bin/quorlin" || fail "the door does not look for dsz in $PREFIX/lib/quorlin"
for page in quorlin quorlin-monitor dsz; do
  [ -f "$PREFIX/share/man/man1/$page.1.gz" ] || fail "no manual page $page.1"
done
cmp "$source_dir/example/door/Quorlin.Ctl" "$PREFIX/share/quorlin/example/door/Quorlin.Ctl"
cmp "$source_dir/example/door/DORINFO1.DEF" "$PREFIX/share/quorlin/example/door/DORINFO1.DEF"
cmp "$guide" "$PREFIX/share/doc/quorlin/sysop-guide.md"
cmp "$source_dir/example/door/Quorlin.Ctl" "$BBS/quorlin-try/Quorlin.Ctl"

# The package the guide names for apt-get is the one its build command made.
package=$(sed -n 's|^apt-get install \./\(build-package/quorlin_[^ ]*\.deb\)$|\1|p' "$guide" |
  sed "s/_amd64\.deb\$/_$(dpkg --print-architecture 2>/dev/null || echo amd64).deb/")
[ -n "$package" ] || fail "the guide names no package for apt-get install"
[ -f "$scratch/work/$package" ] || fail "the guide's package command did not make $package"

# Every command line that the guide gives a board is one the door takes: with the
# board's placeholders filled in, its options parse (--help then ends the door
# before it reads or touches anything).
awk '/^```text$/ { open = 1; next } /^```/ { open = 0; next } open' "$guide" |
  sed -n -e '/^ *args: \[/{s/^ *args: \[ *\(.*[^ ]\) *\] *$/\1/p;d}' \
    -e '/^ *cmd:/d' -e 's|^.*/usr/bin/quorlin||; T' -e "s/^ quorlin / /; s/'\$//; s/\\\\:/:/g; p" |
  sed -e 's/", "/" "/g' -e 's|%D|/srv/bbs/node1/dorinfo1.def|g; s|%N|1|g; s|%H|3|g; s|%f|/srv/bbs/node1/DOOR32.SYS|g' \
    -e 's|%P|/srv/bbs/node1|g; s|{dropFilePath}|/srv/bbs/node1/DOOR32.SYS|g; s|{srvPort}|2323|g' >"$scratch/board-lines"
[ "$(wc -l <"$scratch/board-lines")" -ge 10 ] || fail "found too few board command lines in the guide"
set -f
while IFS= read -r arguments; do
  eval "set -- $arguments"
  "$PREFIX/bin/quorlin" "$@" --help >/dev/null 2>"$scratch/refusal" || {
    cat "$scratch/refusal" >&2
    fail "the door refuses the guide's board line: quorlin $arguments"
  }
done <"$scratch/board-lines"
set +f

# The door directory for boards that name the drop file: line 1 empty.
[ "$(wc -l <"$BBS/quorlin/Quorlin.Ctl")" -eq 10 ] || fail "$BBS/quorlin/Quorlin.Ctl does not hold 10 lines"
[ -z "$(head -n 1 "$BBS/quorlin/Quorlin.Ctl")" ] || fail "line 1 of $BBS/quorlin/Quorlin.Ctl is not empty"

# Each node's control file names its own drop-file directory; the log is shared.
for node in 1 2; do
  control="$BBS/quorlin/node$node/Quorlin.Ctl"
  [ "$(wc -l <"$control")" -eq 10 ] || fail "$control does not hold 10 lines"
  [ "$(head -n 1 "$control")" = "$BBS/node$node/" ] || fail "line 1 of $control is $(head -n 1 "$control")"
  [ "$(readlink "$BBS/quorlin/node$node/Quorlin.Log")" = "$BBS/quorlin/Quorlin.Log" ] ||
    fail "node$node/Quorlin.Log is not a link to the shared log"
done

# The bare listener as the guide writes it: its socat line, with this guide's BBS
# and PREFIX and a free port, and a caller on Debian's telnet client in a terminal
# (tmux) who leaves a message through it.
socat_line=$(awk '/^```text$/ { open = 1; next } /^```/ { open = 0; next } open && /^socat TCP-LISTEN:2323,/' "$guide")
[ -n "$socat_line" ] || fail "the guide gives no socat line for a bare listener"
socat_line=$(printf '%s\n' "$socat_line" | sed -e "s|/usr/bin/quorlin|$PREFIX/bin/quorlin|g" -e "s|/srv/bbs|$BBS|g")
listening() { grep -q "^ *[0-9]*: 00000000:$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp; }
port=$((20000 + $$ % 20000))
# The door under the listener runs its pauses ten times as fast, as in the other tests
# of the real programs: the call sits through none of them.
QUORLIN_TIME_SCALE=10
export QUORLIN_TIME_SCALE
while :; do
  listener=$(printf '%s\n' "$socat_line" | sed "s/TCP-LISTEN:2323,/TCP-LISTEN:$port,/")
  eval "exec $listener" 2>"$scratch/listener.err" &
  listener_pid=$!
  # Listening, or gone because another program holds the port.
  eventually 'listening "$port" || ! kill -0 "$listener_pid" 2>/dev/null' || fail "socat neither listens nor ends"
  listening "$port" && kill -0 "$listener_pid" 2>/dev/null && break
  wait "$listener_pid" 2>/dev/null || true
  port=$((port + 1))
  [ "$port" -lt $((20000 + $$ % 20000 + 20)) ] || fail "socat found no free port: $(cat "$scratch/listener.err")"
done
pane() { $tmux capture-pane -p -J -t 0; }
shows() { pane | grep -q -F -- "$1"; }
$tmux new-session -d -x 200 -y 25 "telnet 127.0.0.1 $port; sleep 30"
# The pane's rows lose their trailing blanks, and so do the prompts looked for.
eventually 'shows " 1:"' || fail "telnet through the guide's listener never showed the message prompt: $(pane)"
# The door, found by its directory: it drops what is typed at a question before it
# waits for the answer, so each answer goes once it waits.
door_pid=""
for process in /proc/[0-9]*; do
  { read -r command <"$process/comm"; } 2>/dev/null || continue
  [ "$command" = quorlin ] && [ "$(readlink "$process/cwd")" = "$BBS/quorlin" ] && door_pid=${process#/proc/}
done
[ -n "$door_pid" ] || fail "no door runs in $BBS/quorlin under the listener"
# It waits in a poll, or in a read of its line when the line is all it watches: a
# process blocked in a system call names its number first in /proc/PID/syscall.
case $(uname -m) in
  x86_64) read_call=0 ;;
  aarch64 | riscv64 | loongarch64) read_call=63 ;;
  *) read_call=3 ;;
esac
door_waits() {
  grep -q poll "/proc/$door_pid/wchan" 2>/dev/null && return 0
  { read -r call _ <"/proc/$door_pid/syscall"; } 2>/dev/null && [ "$call" = "$read_call" ]
}
answer() {  # prompt, then the keys by tmux's names
  prompt=$1
  shift
  eventually 'shows "$prompt" && door_waits' || fail "the door never asked \"$prompt\": $(pane)"
  $tmux send-keys -t 0 "$@"
}
message="Left through the guide's listener"
$tmux send-keys -t 0 -l "$message"
answer " 1: $message" Enter
answer " 2:" Enter
answer "<Q>uit:" s
answer "Choose your message text color" 1 1 Enter
answer "(Y/n):" n
eventually 'shows "Connection closed by foreign host."' || fail "the call through the listener did not end: $(pane)"
record=$(awk '/^From: /{ record = "" } { record = record $0 "\n" } END { printf "%s", record }' "$BBS/quorlin/Quorlin.Log" | tr -d '\r')
[ "$record" = "$(printf 'From: Guest Caller\nTo:   All\nSubj: Logoff Message\n\n%s\n' "$message")" ] ||
  fail "the listener's call left this record: $record"

echo "guide_test: $(grep -c . "$scratch/expected") checked outputs, all commands ran, a call through the listener"
