"""The README's pictures, from the real programs, as ANSI files for ansilove.

make-pictures.sh builds the programs and runs this, then renders what it wrote:
  the caller's side: one scripted call over a socketpair, the screens the caller's
  80 x 25 ANSI terminal shows, and the bulletin the door wrote;
  the sysop's side: the door's local screen in a real terminal (tmux) during a call,
  and quorlin-monitor listing two nodes and watching one, each captured with
  capture-pane -e and turned back into PC characters.
Usage: pictures.py SOURCE_DIR DOOR_EXE MONITOR_EXE SCRATCH_DIR
"""
import os
import platform
import re
import select
import shlex
import socket
import subprocess
import sys
import time

source_dir, door_exe, monitor_exe, scratch = sys.argv[1:5]
CALLER_DROP_FILE = ["QUORLIN EXAMPLE BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "CAROL", "SMITH",
                    "SPRINGFIELD, IL", "1", "50", "60", "-1"]
# The first line runs past column 70, and its last word wraps onto line 2.
MESSAGE = ["Great board, thanks for the new file areas! I found the old door games and the ANSI art pack "
           "I was looking for.", "See you all on Friday night!"]


def fail(why):
    sys.exit("make-pictures: " + why)


class Terminal:
    """An ANSI terminal as DOS had it (80 x 25 unless told): what a stream of bytes leaves on it."""

    BLANK = (0x20, (7, 0, False, False))  # a space, white on black
    DEFAULT_STATE = (7, 0, False, False, False, False)

    def __init__(self, rows=25, columns=80, wraps=True):
        """wraps: writing in the last column moves on to the next row at once, as DOS did."""
        self.ROWS, self.COLUMNS, self.wraps = rows, columns, wraps
        self.attr = self.BLANK[1]
        self.state = self.DEFAULT_STATE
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
        """Colours as the PC had them: 8 of each, bold the bright foreground, blink the bright background.
        A bright colour code (90-97, 100-107, 256-colour 8-15) is bold or blink until the next colour."""
        foreground, background, bold, blink, bright_foreground, bright_background = self.state
        params = params or [0]
        index = 0
        while index < len(params):
            code = params[index]
            if code == 0:
                foreground, background, bold, blink, bright_foreground, bright_background = self.DEFAULT_STATE
            elif code in (1, 22):
                bold = code == 1
            elif code in (5, 25):
                blink = code == 5
            elif 30 <= code <= 37 or code == 39 or 90 <= code <= 97:
                foreground, bright_foreground = (7 if code == 39 else code % 10), code >= 90
            elif 40 <= code <= 47 or code == 49 or 100 <= code <= 107:
                background, bright_background = (0 if code == 49 else code % 10), code >= 100
            elif code in (38, 48) and index + 2 < len(params) and params[index + 1] == 5:
                colour = params[index + 2]
                if code == 38:
                    foreground, bright_foreground = colour % 8, 8 <= colour < 16
                else:
                    background, bright_background = colour % 8, 8 <= colour < 16
                index += 2
            index += 1
        self.state = (foreground, background, bold, blink, bright_foreground, bright_background)
        self.attr = (foreground, background, bold or bright_foreground, blink or bright_background)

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
                if self.column == self.COLUMNS and not self.wraps:
                    self.column -= 1
                elif self.column == self.COLUMNS:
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


def write_picture(terminal, name):
    with open("%s/%s.ans" % (scratch, name), "wb") as picture:
        picture.write(terminal.ansi())


def snapshot(data, name):
    terminal = Terminal()
    terminal.feed(data)
    write_picture(terminal, name)


def door_directory(name, control_line_1, drop_files):
    """A door directory in the scratch tree: the example's control file and the drop files given."""
    path = os.path.join(scratch, name)
    os.makedirs(path)
    with open(os.path.join(source_dir, "example", "door", "Quorlin.Ctl"), "rb") as example:
        control = example.read().split(b"\r\n")
    control[0] = control_line_1.encode()
    with open(os.path.join(path, "Quorlin.Ctl"), "wb") as written:
        written.write(b"\r\n".join(control))
    for file_name, lines in drop_files.items():
        with open(os.path.join(path, file_name), "wb") as written:
            written.write("".join(line + "\r\n" for line in lines).encode("cp437"))
    return path


# read(2)'s number, which /proc/PID/syscall names first while a process is blocked in it.
READ_CALL = {"x86_64": "0", "aarch64": "63", "riscv64": "63"}.get(platform.machine(), "3")


def sleeps_waiting(pid):
    """In a poll, or in a read of its line when the line is all the door watches."""
    with open("/proc/%d/wchan" % pid) as wchan:
        where = wchan.read()
    if "poll" in where:
        return True
    with open("/proc/%d/syscall" % pid) as call:
        number = call.read().split(" ")[0]
    return where not in ("", "0") and number == READ_CALL


def wait_until_waiting(pid):
    """The door drops what was typed before it waits for a key: wait until it sleeps."""
    deadline = time.monotonic() + 60  # only a hung door takes this long
    while time.monotonic() < deadline:
        if sleeps_waiting(pid):
            return
        time.sleep(0.0005)
    fail("the door does not wait for a key")


class Caller:
    """The caller's end of a door's line: what arrived, and keys typed as a person types them."""

    def __init__(self, line, door_pid):
        self.line, self.door_pid = line, door_pid
        self.received = b""
        self.seen = 0  # what the last wait matched up to

    def wait_for(self, text, timeout=30):
        """Reads until text arrives after what was matched before."""
        wanted = text.encode("cp437")
        deadline = time.monotonic() + timeout
        while self.received.find(wanted, self.seen) < 0:
            ready, _, _ = select.select([self.line], [], [], max(0.0, deadline - time.monotonic()))
            data = self.line.recv(65536) if ready else b""
            if not data:
                fail("the door never sent %r; it sent:\n%r" % (text, self.received[-400:]))
            self.received += data
        self.seen = self.received.find(wanted, self.seen) + len(wanted)

    def answer(self, text, keys):
        """Waits for text, then types keys, each echoed before the next."""
        self.wait_for(text)
        for key in keys:
            wait_until_waiting(self.door_pid)
            self.line.send(key.encode("cp437"))
            if key != "\r":
                self.wait_for(key)

    def hang_up(self):
        self.line.close()


def start_door(directory, arguments=(), environment=None):
    """The door with its caller on a socketpair as its standard input and output."""
    ours, theirs = socket.socketpair()
    door = subprocess.Popen([door_exe] + list(arguments), cwd=directory, stdin=theirs, stdout=theirs,
                            stderr=subprocess.DEVNULL, env=environment)
    theirs.close()
    return door, Caller(ours, door.pid)


def caller_pictures():
    directory = door_directory("door", ".\\", {"DORINFO1.DEF": CALLER_DROP_FILE})
    door, caller = start_door(directory)
    caller.answer(" 1: ", MESSAGE[0] + "\r")
    caller.answer(" 3: ", MESSAGE[1] + "\r")
    caller.answer(" 4: ", "\r")
    caller.wait_for("uit: ")
    snapshot(caller.received, "message-entry")
    caller.answer("", "l")
    caller.wait_for("uit: ")
    snapshot(caller.received, "review-menu")
    caller.answer("", "s")
    caller.answer("15  ", "11\r")
    caller.answer("(Y/n): ", "n")
    caller.wait_for("Thanks for using this")
    caller.hang_up()
    door.wait(timeout=30)
    # A later caller: the board shows the ANSI bulletin on a cleared screen.
    with open(directory + "/QUORLIN.ANS", "rb") as bulletin:
        snapshot(b"\x1b[2J" + bulletin.read(), "bulletin")


class Tmux:
    """A real terminal of the size given, with a server of its own, running one command."""

    def __init__(self, name, command, columns=80, rows=25):
        self.columns, self.rows = columns, rows
        self.base = ["tmux", "-L", "quorlin-pictures-%d-%s" % (os.getpid(), name), "-f", "/dev/null"]
        subprocess.run(self.base + ["new-session", "-d", "-x", str(columns), "-y", str(rows), command], check=True)

    def run(self, *arguments):
        return subprocess.run(self.base + list(arguments), check=True, capture_output=True).stdout

    def text(self):
        return self.run("capture-pane", "-p", "-t", "0").decode("utf-8", "replace")

    def wait_for(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while text not in self.text():
            if time.monotonic() > deadline:
                fail("the terminal never showed %r; it shows:\n%s" % (text, self.text()))
            time.sleep(0.01)

    def pane_pid(self):
        return int(self.run("display-message", "-p", "-t", "0", "#{pane_pid}"))

    def picture(self, name):
        """The pane as it stands, its Unicode turned back into the PC characters it came from."""
        captured = self.run("capture-pane", "-e", "-p", "-N", "-t", "0").decode("utf-8")
        terminal = Terminal(self.rows, self.columns, wraps=False)
        for row, text in enumerate(captured.split("\n")[:self.rows]):
            pc = re.sub(r"[^\x1b]", lambda c: c.group(0).encode("cp437", "replace").decode("latin-1"), text)
            terminal.feed(b"\x1b[%d;1H" % (row + 1) + pc.encode("latin-1"))
        write_picture(terminal, name)

    def close(self):
        subprocess.run(self.base + ["kill-server"], capture_output=True)


def local_screen_picture():
    """The door on the sysop's terminal, the caller on a socket handed over as descriptor 3."""
    directory = door_directory("sysop", ".\\", {"DORINFO1.DEF": CALLER_DROP_FILE})
    path = os.path.join(scratch, "caller.sock")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(1)
    terminal = Tmux("sysop", "cd %s && LANG=C.UTF-8 FOSSIL_COM1=fd:3 exec socat UNIX-CONNECT:%s EXEC:%s,nofork,fdin=3,fdout=3"
                    % (shlex.quote(directory), path, door_exe))
    try:
        listener.settimeout(30)
        line, _ = listener.accept()
        caller = Caller(line, terminal.pane_pid())
        caller.answer(" 1: ", MESSAGE[0] + "\r")
        caller.answer(" 3: ", MESSAGE[1][:14])
        terminal.wait_for(" 3: " + MESSAGE[1][:14])
        terminal.picture("sysop-screen")
        caller.hang_up()
    finally:
        terminal.close()
        listener.close()


def monitor_pictures():
    """Two nodes on one door directory, headless; a monitor watching node 2 and another listing both."""
    second_caller = CALLER_DROP_FILE[:6] + ["DAVE", "MILLER", "SHELBYVILLE, IL"] + CALLER_DROP_FILE[9:]
    directory = door_directory("bbs", "", {"DORINFO1.DEF": CALLER_DROP_FILE, "DORINFO2.DEF": second_caller})
    environment = dict(os.environ)
    nodes = [start_door(directory, ["-d", "DORINFO%d.DEF" % node, "-n", str(node)], environment) for node in (1, 2)]
    for _, caller in nodes:
        caller.wait_for(" 1: ")
    nodes[1][1].answer("", "Thanks for the chat last night, sysop!")
    monitor = "LANG=C.UTF-8 %s -d %s" % (monitor_exe, shlex.quote(directory))
    watching = Tmux("watching", monitor + " 2; sleep 600")
    listing = None
    try:
        watching.wait_for("Watching node 2 (pid %d)" % nodes[1][0].pid)
        watching.picture("monitor-watching")
        # The listing's rows are wider than 80 columns.
        listing = Tmux("listing", monitor + "; sleep 600", columns=120)
        listing.wait_for("watched by")
        listing.picture("monitor-list")
    finally:
        watching.close()
        if listing:
            listing.close()
        for door, caller in nodes:
            caller.hang_up()
            door.wait(timeout=30)


caller_pictures()
local_screen_picture()
monitor_pictures()
