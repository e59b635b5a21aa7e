#!/bin/sh
# Makes the README's pictures of the door from its real output: it builds the door,
# plays one scripted call over a socketpair as the caller (greeting, three lines of
# message, list, save in colour 11, no download), keeps what the caller's 80 x 25
# ANSI terminal shows at each picture, and renders it with ansilove (the PC font):
#   docs/pictures/message-entry.png  the greeting and the message being typed
#   docs/pictures/review-menu.png    the review menu after L, with the message listed
#   docs/pictures/bulletin.png       the ANSI bulletin the door wrote, as later callers see it
# Run it again when the screens change. It installs ansilove and python3 when they
# are missing (Debian packages) and is not part of the tests.
# Usage: make-pictures.sh [BUILD_DIR]   (default: build in the source tree)
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build}
pictures="$source_dir/docs/pictures"

sh "$source_dir/scripts/install-deps.sh" ansilove python3
cmake -S "$source_dir" -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target quorlin >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-pictures.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
door="$scratch/door"
mkdir "$door"
cp "$source_dir/example/door/Quorlin.Ctl" "$door/"
# The caller's drop file: remote on COM1 (standard input and output), ANSI.
printf '%s\r\n' "QUORLIN EXAMPLE BBS" SAM SYSOP COM1 "38400 BAUD,N,8,1" 0 CAROL SMITH "SPRINGFIELD, IL" 1 50 60 -1 \
  >"$door/DORINFO1.DEF"

python3 - "$build_dir/quorlin" "$door" "$scratch" <<'EOF'
"""Plays the call and writes each screen the caller's terminal shows as an ANSI file."""
import re
import select
import socket
import subprocess
import sys
import time

door_exe, door_dir, out = sys.argv[1:4]


class Terminal:
    """An 80 x 25 ANSI terminal as DOS had it: what a stream of bytes leaves on it."""

    ROWS, COLUMNS = 25, 80
    BLANK = (0x20, (7, 0, False, False))  # a space, white on black

    def __init__(self):
        self.attr = self.BLANK[1]
        self.clear()
        self.saved = (0, 0)

    def clear(self):
        self.cells = [[self.BLANK] * self.COLUMNS for _ in range(self.ROWS)]
        self.row = self.column = 0

    def line_feed(self):
        self.row += 1
        if self.row == self.ROWS:
            self.cells = self.cells[1:] + [[self.BLANK] * self.COLUMNS]
            self.row -= 1

    def sgr(self, params):
        foreground, background, bold, blink = self.attr
        for code in params or [0]:
            if code == 0:
                foreground, background, bold, blink = 7, 0, False, False
            elif code == 1:
                bold = True
            elif code == 5:
                blink = True
            elif 30 <= code <= 37:
                foreground = code - 30
            elif 40 <= code <= 47:
                background = code - 40
        self.attr = (foreground, background, bold, blink)

    def control(self, params, final):
        first = params[0] if params else 0
        if final == "m":
            self.sgr(params)
        elif final == "J" and first == 2:
            self.clear()
        elif final == "K":
            self.cells[self.row][self.column:] = [self.BLANK] * (self.COLUMNS - self.column)
        elif final in "Hf":
            self.row = min(max((params + [1])[0], 1), self.ROWS) - 1
            self.column = min(max((params + [1, 1])[1], 1), self.COLUMNS) - 1
        elif final == "A":
            self.row = max(self.row - max(first, 1), 0)
        elif final == "B":
            self.row = min(self.row + max(first, 1), self.ROWS - 1)
        elif final == "C":
            self.column = min(self.column + max(first, 1), self.COLUMNS - 1)
        elif final == "D":
            self.column = max(self.column - max(first, 1), 0)
        elif final == "s":
            self.saved = (self.row, self.column)
        elif final == "u":
            self.row, self.column = self.saved

    def feed(self, data):
        for match in re.finditer(rb"\x1b\[([0-9;]*)([A-Za-z])|[\s\S]", data):
            if match.group(2):
                params = [int(p) for p in match.group(1).decode().split(";") if p]
                self.control(params, match.group(2).decode())
                continue
            byte = match.group(0)[0]
            if byte == 0x0D:
                self.column = 0
            elif byte == 0x0A:
                self.line_feed()
            elif byte == 0x08:
                self.column = max(self.column - 1, 0)
            elif byte == 0x0C:
                self.clear()
            elif byte >= 0x20:
                self.cells[self.row][self.column] = (byte, self.attr)
                self.column += 1
                if self.column == self.COLUMNS:
                    self.column = 0
                    self.line_feed()

    def ansi(self):
        """The screen as ANSI text, row by row, without the blank rows at its end."""
        rows = []
        for cells in self.cells:
            while cells and cells[-1] == self.BLANK:
                cells = cells[:-1]
            text, attr = b"", None
            for byte, cell_attr in cells:
                if cell_attr != attr:
                    foreground, background, bold, blink = cell_attr
                    codes = ["0"] + (["1"] if bold else []) + (["5"] if blink else [])
                    codes += ["3%d" % foreground, "4%d" % background]
                    text += b"\x1b[" + ";".join(codes).encode() + b"m"
                    attr = cell_attr
                text += bytes([byte])
            rows.append(text + b"\x1b[0m")
        while rows and rows[-1] == b"\x1b[0m":
            rows.pop()
        return b"\r\n".join(rows) + b"\r\n"


def snapshot(data, name):
    terminal = Terminal()
    terminal.feed(data)
    with open("%s/%s.ans" % (out, name), "wb") as picture:
        picture.write(terminal.ansi())


ours, theirs = socket.socketpair()
door = subprocess.Popen([door_exe], cwd=door_dir, stdin=theirs, stdout=theirs)
theirs.close()
received = b""
seen = 0  # what the last wait matched up to


def wait_for(text, timeout=30):
    """Reads until text arrives after what was matched before."""
    global received, seen
    wanted = text.encode("cp437")
    deadline = time.monotonic() + timeout
    while received.find(wanted, seen) < 0:
        ready, _, _ = select.select([ours], [], [], max(0.0, deadline - time.monotonic()))
        data = ours.recv(65536) if ready else b""
        if not data:
            sys.exit("make-pictures: the door never sent %r; it sent:\n%r" % (text, received[-400:]))
        received += data
    seen = received.find(wanted, seen) + len(wanted)


def wait_until_door_waits():
    """The door drops what was typed before it waits for a key: wait until it sleeps."""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        with open("/proc/%d/wchan" % door.pid) as wchan:
            if "poll" in wchan.read():
                return
        time.sleep(0.0005)
    sys.exit("make-pictures: the door does not wait for a key")


def answer(text, keys):
    """Waits for text, then types keys as a caller does, each echoed before the next."""
    wait_for(text)
    for key in keys:
        wait_until_door_waits()
        ours.send(key.encode("cp437"))
        if key != "\r":
            wait_for(key)


# The first line runs past column 70, and its last word wraps onto line 2.
answer(" 1: ", "Great board, thanks for the new file areas! I found the old door games and the ANSI art pack I was looking for.\r")
answer(" 3: ", "See you all on Friday night!\r")
answer(" 4: ", "\r")
wait_for("uit: ")
snapshot(received, "message-entry")
answer("", "l")
wait_for("uit: ")
snapshot(received, "review-menu")
answer("", "s")
answer("15  ", "11\r")
answer("(Y/n): ", "n")
wait_for("Thanks for using this")
ours.close()
door.wait(timeout=30)
# A later caller: the board shows the ANSI bulletin on a cleared screen.
with open(door_dir + "/QUORLIN.ANS", "rb") as bulletin:
    snapshot(b"\x1b[2J" + bulletin.read(), "bulletin")
EOF

mkdir -p "$pictures"
for name in message-entry review-menu bulletin; do
  ansilove -q -f 80x25 -c 80 -o "$pictures/$name.png" "$scratch/$name.ans" >/dev/null
done
ls -l "$pictures"
