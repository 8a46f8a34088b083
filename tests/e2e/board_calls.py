"""appform on a board, end to end: the telnet service through
systemd-socket-activate on a loopback port, and the door on a socket handed
over by a drop file. Scripted callers check the screen, the saved files, the
call's limits and the journal line. Every wait is bounded."""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_client as bc  # noqa: E402

BIN = sys.argv[1]
SOURCE = os.environ.get("KELVAST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
APPFORM = os.path.join(BIN, "appform")
GOLDEN = open(os.path.join(SOURCE, "tests", "appform", "data", "courier.app"), "rb").read()
ANSWERS = ["Nightowl", "Jo Smith", "555-0100", "Springfield/IL", "None", "Old Crew", "14400", "Zmodem",
           "The Attic", "Moon Base", "Sysop of The Attic", "Yes", "Night owl.", "Thanks!"]
DOWN, UP = "\x1b[B", "\x1b[A"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Service:
    """appform --telnet behind systemd-socket-activate, one process per call
    (or the command line `argv` in place of appform's)."""

    def __init__(self, dosdir, *extra, argv=None, host="127.0.0.1"):
        self.log = tempfile.TemporaryFile(mode="w+")
        argv = argv or [APPFORM, "--telnet", "--dir", dosdir, *extra]
        for _ in range(5):
            self.port = free_port()
            self.proc = subprocess.Popen(
                ["systemd-socket-activate", "-l", "%s:%d" % (host, self.port), "--inetd", "-a", *argv],
                stdout=self.log, stderr=subprocess.STDOUT)
            for _ in range(50):
                if self.listening():
                    return
                time.sleep(0.05)
            self.stop()
        raise RuntimeError("the service did not start")

    def listening(self):
        self.log.seek(0)
        return "Listening on" in self.log.read()

    def text(self):
        self.log.seek(0)
        return self.log.read()

    def children(self):
        return [int(p) for p in re.findall(r"as PID (\d+)", self.text())]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split()[2] != "Z"
    except OSError:
        return False


def courier_keys(handle, abbreviation, enter="\r"):
    keys = DOWN * 3 + enter
    answers = [handle] + ANSWERS[1:]
    keys += "".join(a + enter for a in answers)
    keys += "Y" + abbreviation + enter
    return keys


def expected_file(handle):
    return GOLDEN.replace(b"Nightowl", handle.encode(), 1)


def courier_call(port, handle, abbreviation, enter, result, sock=None, telnet=True):
    c = bc.Caller(port, ttype="ANSI", sock=sock, telnet=telnet)
    try:
        c.type(courier_keys(handle, abbreviation, enter))
        ok = c.wait_for("saved as", 60)
        m = re.search(r"saved as ([^\n]+?\.APP)\.", c.screen.text())
        c.wait_for("Apply as a Courier", 20)
        c.type(DOWN + "\r")  # item 5: quit
        closed = c.wait_closed(20)
        result[handle] = (ok and closed, m.group(1) if m else None)
    finally:
        c.close()


def read_native_menu(dosdir):
    out = os.path.join(dosdir, "..", "menu.txt")
    subprocess.run([os.path.join(BIN, "kelvast-record"), "appform", "--time", "6", "--text", out, "--dir", dosdir],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out, encoding="utf-8") as f:
        return [line.ljust(80) for line in f.read().split("\n")[:25]]


def test_menu_and_window(dosdir):
    native = read_native_menu(dosdir)
    svc = Service(dosdir)
    try:
        # A client that names itself first and its terminal when asked again.
        for ttype, charset in (("ANSI", "cp437"), ("xterm-256color", "utf-8"), (["TINTIN++", "tmux-256color"], "utf-8")):
            c = bc.Caller(svc.port, ttype=ttype, charset=charset)
            c.wait_for("Apply as a Courier", 15)
            c.settle()
            got = c.screen.text().split("\n")
            diff = [(y, x) for y in range(25) for x in range(80) if got[y][x] != native[y][x]]
            check(not diff, "%s caller: the menu's cells match the native screen (differences: %s)" % (ttype, diff[:4]))
            if charset == "cp437":
                check(b"\xdb" in c.raw and b"\xe2" not in c.raw, "ANSI caller: code page 437 bytes, no UTF-8")
                seqs = {f.decode() for f in re.findall(rb"\x1b\[[0-9;?]*([A-Za-z])", c.raw)}
                check(seqs <= set("HJKABCDm"), "ANSI caller: only cursor moves, clears and colours (%s)" % seqs)
                fg, bg, bold, _ = c.screen.attrs[9][27]
                check((fg, bg, bold) == (3, 7, True), "the highlighted item is bright yellow (bold) on grey")
            else:
                check("█".encode() in c.raw, "xterm caller: UTF-8")
            c.close()
        # A window smaller than 80x25: asked to enlarge, then the menu. Keys
        # typed meanwhile wait for the screen, then act on it.
        c = bc.Caller(svc.port, ttype="ANSI", size=(60, 20))
        check(c.wait_for("Please enlarge your window to 80x25 (it is 60x20 now)", 15), "a small window is asked to grow")
        c.type(DOWN * 3 + "\r")
        c.pump(6)
        check("Please enlarge" in c.screen.text() and "Handle" not in c.screen.text(),
              "keys typed meanwhile do nothing unseen")
        c.set_size(80, 25)
        check(c.wait_for("Handle", 15), "after the window grew they act on the screen shown")
        c.close()
    finally:
        svc.stop()


def test_many_callers(dosdir):
    svc = Service(dosdir)
    try:
        result, threads = {}, []
        enters = ["\r", "\r\n", "\r\0"]
        callers = [("Caller%02d" % i, "C%02d" % i) for i in range(20)] + [("Same%d" % i, "SAME") for i in range(5)]
        for i, (handle, abbreviation) in enumerate(callers):
            t = threading.Thread(target=courier_call, args=(svc.port, handle, abbreviation, enters[i % 3], result))
            t.start()
            threads.append(t)
        for t in threads:
            t.join(120)
        check(len(result) == 25 and all(ok for ok, _ in result.values()), "25 callers took the courier road and quit")
        for handle, abbreviation in callers[:20]:
            with open(os.path.join(dosdir, abbreviation + ".APP"), "rb") as f:
                data = f.read()
            if data != expected_file(handle):
                check(False, "%s.APP is whole" % abbreviation)
                break
        else:
            check(True, "the 20 files of distinct names are whole")
        same = {}
        for name in ["SAME.APP"] + ["SAME-%d.APP" % n for n in range(2, 6)]:
            with open(os.path.join(dosdir, name), "rb") as f:
                same[name] = f.read()
        check(sorted(same.values()) == sorted(expected_file(h) for h, a in callers[20:]),
              "the 5 callers of one name have SAME.APP, SAME-2.APP ... SAME-5.APP, each whole")
        told = sorted(name for h, (ok, name) in result.items() if h.startswith("Same"))
        check(told == sorted(n[:-4] + ".APP" if False else n for n in same), "each was told the name used (%s)" % told)
        check(sorted(os.listdir(dosdir)) == sorted(["C%02d.APP" % i for i in range(20)] + list(same)),
              "nothing else is left in the DOS directory")
        lines = [l for l in svc.text().splitlines() if l.startswith("appform: call ")]
        check(len(lines) == 25 and all("ended=quit" in l and "saved=" in l for l in lines),
              "one journal line per call, each ended by quitting with its file")
        time.sleep(0.5)
        check(not any(alive(p) for p in svc.children()), "no process left")
    finally:
        svc.stop()


def test_drops_and_hostile_input(dosdir):
    svc = Service(dosdir)
    try:
        # Hung up in the middle of the form.
        c = bc.Caller(svc.port)
        c.type(DOWN * 3 + "\rHandle\rName\r")
        c.wait_for("Voice Phone", 15)
        time.sleep(0.5)
        c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        c.close()
        # Half closed after typing: nothing more comes, the call ends.
        c = bc.Caller(svc.port)
        c.type(DOWN * 3 + "\rHalf\r")
        c.sock.shutdown(socket.SHUT_WR)
        check(c.wait_closed(15), "a half-closed call ends")
        c.close()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and any(alive(p) for p in svc.children()):
            time.sleep(0.2)
        check(len(svc.children()) == 2 and not any(alive(p) for p in svc.children()),
              "dropped and half-closed calls leave no process")
        check(os.listdir(dosdir) == [], "and no file")
        ends = re.findall(r"ended=(\S+)", svc.text())
        check(ends == ["hang-up", "hang-up"], "the journal says hang-up (%s)" % ends)
        # Any bytes in any pieces, telnet commands among the keys, a flood of
        # keys: each call ends by itself or when hung up, never by a crash.
        import random
        rnd = random.Random(15)
        for round in range(3):
            c = bc.Caller(svc.port)
            try:
                for _ in range(300):
                    c.send_raw(bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 64))))
                    c.pump(0.003)
                c.send_raw(b"\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0" + b"\xff\xf1" * 50 + b"\xff\xfd\x18")
                c.send_raw(b"\x1b[B" * 20000 + b"x" * 200000)
            except OSError:
                pass  # the call ended (random bytes may be Ctrl+C, or the way to quit)
            c.pump(0.5)
            c.close()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and (any(alive(p) for p in svc.children()) or
                                               len(re.findall(r"died with code", svc.text())) < 5):
            time.sleep(0.2)  # until each has ended and been reaped
        check(len(svc.children()) == 5 and not any(alive(p) for p in svc.children()), "hostile calls leave no process")
        codes = re.findall(r"Child \d+ died with code (\d+)", svc.text())
        check(len(codes) == 5 and not re.search(r"killed|dumped|signal", svc.text(), re.I),
              "and end by an exit, never a crash (%s)" % codes)
    finally:
        svc.stop()


def test_limits(dosdir):
    svc = Service(dosdir, "--idle", "10", "--time-limit", "6")
    try:
        c = bc.Caller(svc.port)
        check(c.wait_for("Two minutes left on this call.", 10), "a short time limit warns at once")
        check(c.wait_closed(20), "the time limit ends the call")
        check("Your time on this call is up. Goodbye." in c.screen.text(), "with a line that says so")
        c.close()
    finally:
        svc.stop()
    svc = Service(dosdir, "--idle", "10")
    try:
        # Bytes that make no key (padding, an unknown sequence, telnet no-ops)
        # do not keep the call alive.
        c = bc.Caller(svc.port)
        start = time.monotonic()
        while not c.closed and time.monotonic() - start < 30:
            try:
                c.send_raw(b"\0" if int(time.monotonic() - start) % 2 else b"\x1b[?5x\xff\xf1")
            except OSError:
                break
            c.pump(3)
        check(c.closed and 9.5 <= time.monotonic() - start < 20, "a byte drip is idle (%.1f s)" % (time.monotonic() - start))
        c.close()
        c = bc.Caller(svc.port)
        start = time.monotonic()
        check(c.wait_closed(30), "an idle caller is disconnected")
        check(time.monotonic() - start >= 9.5, "after the idle limit")
        check("No key for 10 seconds: the call ends. Goodbye." in c.screen.text(), "and told why")
        c.close()
        ends = re.findall(r"ended=(\S+)", svc.text())
        check(ends == ["idle", "idle"], "the journal says idle (%s)" % ends)
    finally:
        svc.stop()
    check(os.listdir(dosdir) == [], "the limits leave no file")


def test_door(dosdir, workdir):
    ours, theirs = socket.socketpair()
    fd = theirs.fileno()
    drop = os.path.join(workdir, "DOOR32.SYS")
    with open(drop, "wb") as f:
        f.write(b"\r\n".join([b"2", str(fd).encode(), b"38400", b"Test Board 1.0", b"7", b"Ann Example",
                              b"Ann\x1b[31m\x8e", b"50", b"30", b"1", b"4"]) + b"\r\n")
    proc = subprocess.Popen([APPFORM, "--door", drop, "--dir", dosdir], pass_fds=(fd,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    theirs.close()
    c = bc.Caller(0, sock=ours)
    try:
        c.type(courier_keys("DoorCaller", "DOOR", "\r\0"))
        check(c.wait_for("saved as DOOR.APP.", 60), "a door on the drop file's socket saves an application")
        c.wait_for("Apply as a Courier", 20)
        c.type(DOWN + "\r")
        check(c.wait_closed(20), "and quits")
    finally:
        c.close()
    err = proc.communicate(timeout=20)[1].decode()
    check(proc.returncode == 0, "exit code 0 (%s)" % proc.returncode)
    with open(os.path.join(dosdir, "DOOR.APP"), "rb") as f:
        check(f.read() == expected_file("DoorCaller"), "DOOR.APP is whole")
    check(re.search(r'peer=\S+ node=4 caller="Ann\[31m\\x8E" .* ended=quit saved="DOOR.APP"', err) is not None,
          "the journal line names node and caller, made printable (%s)" % err.strip())
    # No minutes left in the drop file: told, and the call ends at once.
    ours, theirs = socket.socketpair()
    fd = theirs.fileno()
    with open(drop, "w") as f:
        f.write("\n".join(["2", str(fd), "0", "B", "1", "R", "Late", "1", "0", "1", "2"]) + "\n")
    proc = subprocess.Popen([APPFORM, "--door", drop, "--dir", dosdir], pass_fds=(fd,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    theirs.close()
    c = bc.Caller(0, sock=ours)
    try:
        check(c.wait_closed(20) and "Your time on this call is up. Goodbye." in c.screen.text(),
              "a door call with no minutes left says so and ends")
    finally:
        c.close()
    err = proc.communicate(timeout=20)[1].decode()
    check(proc.returncode == 0 and "ended=time-up saved=none" in err, "exit code 0, the journal says time-up")
    # A drop file that names no open descriptor is refused in one line.
    with open(drop, "w") as f:
        f.write("\n".join(["2", "77", "0", "B", "1", "R", "A", "1", "30", "1", "1"]) + "\n")
    r = subprocess.run([APPFORM, "--door", drop], capture_output=True, timeout=10)
    check(r.returncode == 1 and b"descriptor 77 is not open" in r.stderr, "a drop file's closed handle is refused")


def test_stdio_doors(dosdir, workdir):
    """Doors whose caller is on standard input and output, as boards on this
    system start them: drop files that say local or name a serial port, and
    --stdio for one that names a descriptor the door does not have."""
    fixtures = os.path.join(SOURCE, "tests", "backends", "data", "dropfiles")
    cases = [("stdio-door32/DOOR32.SYS", [], "STDA", 'node=3 caller="Nightowl"'),
             ("local-doorsys/DOOR.SYS", [], "STDB", 'node=1 caller="Nightowl"'),
             ("serial-dorinfo/DORINFO3.DEF", [], "STDC", 'node=3 caller="ANN EXAMPLE"'),
             ("telnet-77/DOOR32.SYS", ["--stdio"], "STDD", 'node=4 caller="Tel"')]
    os.makedirs(os.path.join(workdir, "telnet-77"))
    with open(os.path.join(workdir, "telnet-77", "DOOR32.SYS"), "w") as f:
        f.write("\r\n".join(["2", "77", "38400", "B", "1", "R", "Tel", "1", "30", "1", "4"]) + "\r\n")
    calls = []
    for fixture, extra, abbreviation, who in cases:
        path = os.path.join(fixtures if not fixture.startswith("telnet-77") else workdir, fixture)
        ours, theirs = socket.socketpair()
        proc = subprocess.Popen([APPFORM, "--door", path, *extra, "--dir", dosdir], stdin=theirs, stdout=theirs,
                                stderr=subprocess.PIPE)
        theirs.close()
        result = {}
        t = threading.Thread(target=courier_call, args=(0, abbreviation, abbreviation, "\r", result, ours,
                                                         bool(extra)))
        t.start()
        calls.append((fixture, abbreviation, who, proc, t, result))
    for fixture, abbreviation, who, proc, t, result in calls:
        t.join(90)
        err = proc.communicate(timeout=20)[1].decode()
        check(result.get(abbreviation) == (True, abbreviation + ".APP") and proc.returncode == 0,
              "%s: a door on standard input and output saves and quits (%s)" % (fixture, err.strip()))
        with open(os.path.join(dosdir, abbreviation + ".APP"), "rb") as f:
            check(f.read() == expected_file(abbreviation), "%s: %s.APP is whole" % (fixture, abbreviation))
        check(who in err and "ended=quit" in err, "%s: the journal line says %s" % (fixture, who))
    # Pipes in place of a socket: what the door writes comes out, and the
    # end of its input is a hang-up.
    proc = subprocess.Popen([APPFORM, "--door", os.path.join(fixtures, "serial-doorsys", "DOOR.SYS"), "--dir", dosdir],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(1)
    proc.stdin.write(DOWN.encode() * 3 + b"\r")
    proc.stdin.flush()
    time.sleep(4)
    proc.stdin.close()
    out = proc.stdout.read()
    proc.wait(20)
    err = proc.stderr.read().decode()
    check(b"Courier" in out and b"Handle" in out, "a door on pipes draws the menu and takes keys")
    check(proc.returncode == 129 and "ended=hang-up" in err, "the end of its input is a hang-up (%s)" % err.strip())
    check(b"\xe2" not in out and b"\x1b[" in out, "in the board's dialect: code page 437 ANSI")


def test_capacity(dosdir, workdir):
    """The limits appform keeps itself where no systemd socket does: calls at
    once (lock files in a runtime directory), and the DOS directory's fill."""
    rundir = os.path.join(workdir, "run")
    os.mkdir(rundir)
    svc = Service(dosdir, "--max-calls", "2", "--run-dir", rundir)
    try:
        held = [bc.Caller(svc.port) for _ in range(2)]
        check(all(c.wait_for("Apply as a Courier", 15) for c in held), "two calls at once are taken")
        # A burst of connections past the limit: each told in one line, and
        # the service keeps taking calls.
        burst = [socket.create_connection(("127.0.0.1", svc.port), timeout=10) for _ in range(30)]
        told = 0
        for s in burst:
            data = b""
            try:
                while len(data) < 200:
                    got = s.recv(200)
                    if not got:
                        break
                    data += got
            except OSError:
                pass
            told += data == b"All 2 lines are busy. Please call again later.\r\n"
            s.close()
        check(told == 30, "a burst of 30 more is told the lines are busy, in one line each (%d)" % told)
        held[0].close()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and "ended=hang-up" not in svc.text():
            time.sleep(0.1)
        c = bc.Caller(svc.port)
        check(c.wait_for("Apply as a Courier", 15), "a line freed by a hang-up takes the next caller")
        c.close()
        held[1].close()
        check(sorted(os.listdir(rundir)) == ["call-1.lock", "call-2.lock"] and os.listdir(dosdir) == [],
              "the lock files are in the runtime directory, none in the DOS directory")
        check(len(re.findall(r"ended=busy saved=none", svc.text())) == 30, "the journal says busy for each")
    finally:
        svc.stop()
    r = subprocess.run([APPFORM, "--telnet", "--dir", dosdir, "--max-calls", "2", "--run-dir", dosdir],
                       stdin=socket.socketpair()[0], capture_output=True, timeout=10)
    check(r.returncode == 1 and b"is the DOS directory" in r.stderr, "the lock files never go in the DOS directory")
    # A full DOS directory: callers are told so and nothing in it changes.
    for name in ("ONE.APP", "TWO.APP"):
        with open(os.path.join(dosdir, name), "wb") as f:
            f.write(GOLDEN)
    svc = Service(dosdir, "--max-files", "2")
    try:
        c = bc.Caller(svc.port)
        check(c.wait_closed(15) and "This board takes no more applications today." in c.screen.text(),
              "a caller at a full directory is told the board takes no more applications today")
        c.close()
    finally:
        svc.stop()
    check(sorted(os.listdir(dosdir)) == ["ONE.APP", "TWO.APP"] and
          all(open(os.path.join(dosdir, n), "rb").read() == GOLDEN for n in ("ONE.APP", "TWO.APP")),
          "and nothing in it is lost or added")
    check("ended=full saved=none" in svc.text(), "the journal says full")


def unit_setting(unit, key):
    with open(unit) as f:
        return [l.split("=", 1)[1].strip() for l in f.read().splitlines() if l.startswith(key + "=")]


def syscall_group(name, seen=None):
    """The system calls of a systemd-analyze syscall-filter group, nested groups included."""
    seen = seen if seen is not None else set()
    if name in seen:
        return set()
    seen.add(name)
    out = subprocess.run(["systemd-analyze", "syscall-filter", name], capture_output=True, text=True, check=True).stdout
    calls = set()
    for entry in out.splitlines()[1:]:
        entry = entry.strip()
        if not entry or entry.startswith("#"):
            continue
        calls |= syscall_group(entry, seen) if entry.startswith("@") else {entry}
    return calls


def test_unit(dosdir):
    """The service unit's own ExecStart line, its DOS directory standing in
    for the state directory, traced: every system call a whole call makes is
    one the unit's filter allows, and none makes a socket."""
    unit = os.path.join(BIN, "..", "dist", "systemd-test", "appform-telnet@.service")
    argv = unit_setting(unit, "ExecStart")[0].split()
    state = "/var/lib/" + unit_setting(unit, "StateDirectory")[0]
    argv = [dosdir if a == state else a for a in argv]
    check(state not in argv and argv[0].endswith("appform"), "the unit runs appform on its state directory (%s)" % argv)
    allowed, denied = set(), set()
    for rule in unit_setting(unit, "SystemCallFilter"):
        groups = rule.lstrip("~").split()
        calls = set().union(*(syscall_group(g) if g.startswith("@") else {g} for g in groups))
        if rule.startswith("~"):
            denied |= calls
        else:
            allowed |= calls
    allowed -= denied
    trace = os.path.join(dosdir, "..", "unit.strace")
    # An IPv6 socket that takes IPv4 callers (on loopback only), as a
    # dual-stack ListenStream= does.
    svc = Service(dosdir, argv=["strace", "-f", "-qq", "-c", "-o", trace, "--", *argv], host="[::ffff:127.0.0.1]")
    try:
        result = {}
        courier_call(svc.port, "UnitCaller", "U ENDED=X", "\r", result)
        check(result.get("UnitCaller") == (True, "U ENDED=X.APP"), "a call of the unit's service saves and quits (%s)" % result)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and "died with code" not in svc.text():
            time.sleep(0.1)
    finally:
        svc.stop()
    with open(os.path.join(dosdir, "U ENDED=X.APP"), "rb") as f:
        check(f.read() == expected_file("UnitCaller"), "U ENDED=X.APP is whole")
    # A name with spaces is quoted, as the caller's is: it forges no field.
    line = re.search(r"appform: call .*", svc.text()).group(0)
    check(re.search(r'peer=127\.0\.0\.1:\d+ start=\S+ end=\S+ ended=quit saved="U ENDED=X\.APP" terminal=ANSI$', line)
          is not None, "the journal line: IPv4 peer, the saved name quoted (%s)" % line)
    with open(trace) as f:
        used = {l.split()[-1] for l in f.read().splitlines() if re.match(r"\s*[0-9.]+\s+[0-9.]+\s+\d+", l)} - {"total"}
    check(len(used) > 10, "the trace lists the call's system calls (%d)" % len(used))
    check(used <= allowed, "each is allowed by SystemCallFilter= (not: %s)" % sorted(used - allowed))
    check("socket" not in used, "no socket is made (RestrictAddressFamilies=none)")
    print("     system calls of a call: %s" % " ".join(sorted(used)))


def main():
    with tempfile.TemporaryDirectory() as work:
        for name, test in (("menu", test_menu_and_window), ("many", test_many_callers),
                           ("drops", test_drops_and_hostile_input), ("limits", test_limits), ("door", test_door),
                           ("stdio", test_stdio_doors), ("capacity", test_capacity), ("unit", test_unit)):
            if sys.argv[2:] and name not in sys.argv[2:]:
                continue  # only the tests named after the bin/ directory
            dosdir = os.path.join(work, name)
            os.mkdir(dosdir)
            if test in (test_door, test_stdio_doors, test_capacity):
                test(dosdir, work)
            else:
                test(dosdir)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("all passed")


main()
