"""A scripted telnet caller for the board tests: it answers the telnet
negotiation (terminal type, window size), keeps a screen of what it was sent
(the ANSI subset a board terminal knows: cursor moves, clears, colours) and
types keys. Loopback only; every wait is bounded."""

import socket
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
TTYPE, NAWS = 24, 31


class Screen:
    def __init__(self, cols=80, rows=25, charset="cp437"):
        self.cols, self.rows, self.charset = cols, rows, charset
        self.clear()
        self.x = self.y = 0
        self.saved = (0, 0)
        self.attr = (7, 0, False, False)  # fg, bg, bold, blink
        self.pending_wrap = False
        self.state = "text"
        self.seq = b""
        self.utf8 = b""

    def clear(self):
        self.chars = [[" "] * self.cols for _ in range(self.rows)]
        self.attrs = [[(7, 0, False, False)] * self.cols for _ in range(self.rows)]

    def text(self):
        return "\n".join("".join(r) for r in self.chars)

    def row(self, y):
        return "".join(self.chars[y])

    def scroll(self):
        self.chars.pop(0)
        self.attrs.pop(0)
        self.chars.append([" "] * self.cols)
        self.attrs.append([(7, 0, False, False)] * self.cols)

    def put(self, ch):
        if self.pending_wrap:
            self.pending_wrap = False
            self.x = 0
            self.linefeed()
        self.chars[self.y][self.x] = ch
        self.attrs[self.y][self.x] = self.attr
        if self.x == self.cols - 1:
            self.pending_wrap = True
        else:
            self.x += 1

    def linefeed(self):
        if self.y == self.rows - 1:
            self.scroll()
        else:
            self.y += 1

    def sgr(self, params):
        fg, bg, bold, blink = self.attr
        params = list(params or [0])
        while params:
            p = params.pop(0)
            if p in (38, 48):
                # 38;5;N and 38;2;R;G;B: kept as the number or the colour
                kind = params.pop(0) if params else 0
                value = params.pop(0) if kind == 5 and params else tuple(params[:3])
                if kind == 2:
                    del params[:3]
                if p == 38:
                    fg = value
                else:
                    bg = value
            elif p == 0:
                fg, bg, bold, blink = 7, 0, False, False
            elif p == 1:
                bold = True
            elif p == 22:
                bold = False
            elif p == 5:
                blink = True
            elif p == 25:
                blink = False
            elif 30 <= p <= 37:
                fg = p - 30
            elif 40 <= p <= 47:
                bg = p - 40
            elif 90 <= p <= 97:
                fg = p - 90 + 8
            elif 100 <= p <= 107:
                bg = p - 100 + 8
        self.attr = (fg, bg, bold, blink)

    def csi(self, body, final):
        private = body.startswith(b"?")
        if private:
            return
        parts = body.decode("ascii", "replace").split(";") if body else []
        params = [int(p) if p.isdigit() else 0 for p in parts]
        n = params[0] if params and params[0] > 0 else 1
        self.pending_wrap = False
        if final in "Hf":
            r = params[0] if len(params) > 0 and params[0] > 0 else 1
            c = params[1] if len(params) > 1 and params[1] > 0 else 1
            self.y, self.x = min(r, self.rows) - 1, min(c, self.cols) - 1
        elif final == "A":
            self.y = max(0, self.y - n)
        elif final == "B":
            self.y = min(self.rows - 1, self.y + n)
        elif final == "C":
            self.x = min(self.cols - 1, self.x + n)
        elif final == "D":
            self.x = max(0, self.x - n)
        elif final == "J":
            if params and params[0] == 2:
                self.clear()
            else:
                for x in range(self.x, self.cols):
                    self.chars[self.y][x] = " "
                for y in range(self.y + 1, self.rows):
                    self.chars[y] = [" "] * self.cols
        elif final == "K":
            for x in range(self.x, self.cols):
                self.chars[self.y][x] = " "
                self.attrs[self.y][x] = self.attr
        elif final == "m":
            self.sgr(params)

    def feed(self, data):
        for b in data:
            if self.state == "esc":
                if b == 0x5B:
                    self.state, self.seq = "csi", b""
                else:
                    if b == 0x37:
                        self.saved = (self.x, self.y)
                    elif b == 0x38:
                        self.x, self.y = self.saved
                    self.state = "text"
                continue
            if self.state == "csi":
                if 0x40 <= b <= 0x7E:
                    self.csi(self.seq, chr(b))
                    self.state = "text"
                else:
                    self.seq += bytes([b])
                continue
            if b == 0x1B:
                self.state = "esc"
            elif b == 0x0D:
                self.x, self.pending_wrap = 0, False
            elif b == 0x0A:
                self.pending_wrap = False
                self.linefeed()
            elif b == 0x08:
                self.x = max(0, self.x - 1)
            elif b < 0x20 or b == 0x7F:
                pass
            elif self.charset == "utf-8":
                self.utf8 += bytes([b])
                try:
                    ch = self.utf8.decode("utf-8")
                except UnicodeDecodeError:
                    if len(self.utf8) >= 4:
                        self.utf8 = b""
                    continue
                self.utf8 = b""
                self.put(ch)
            else:
                self.put(bytes([b]).decode("cp437"))


class Caller:
    """One telnet call to 127.0.0.1:port."""

    def __init__(self, port, ttype="ANSI", size=(80, 25), charset=None, sock=None, telnet=True):
        self.sock = sock if sock is not None else socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.settimeout(0.05)
        self.ttype, self.size, self.telnet = ttype, size, telnet
        self.screen = Screen(charset=charset or "cp437")
        self.raw = b""
        self.closed = False
        self.cmd = b""
        self.options_asked = set()
        self.ttypes_sent = 0

    def send_raw(self, data):
        self.sock.sendall(data)

    def type(self, text):
        data = text.encode("latin-1") if isinstance(text, str) else text
        if self.telnet:
            data = data.replace(b"\xff", b"\xff\xff")
        self.sock.sendall(data)

    def set_size(self, cols, rows):
        self.size = (cols, rows)
        self.send_raw(bytes([IAC, SB, NAWS, cols >> 8, cols & 255, rows >> 8, rows & 255, IAC, SE]))

    def answer(self, cmd):
        try:
            self.negotiate(cmd)
        except OSError:
            pass  # our side is closed for writing: no answers

    def negotiate(self, cmd):
        if cmd[1] == DO:
            opt = cmd[2]
            if opt == NAWS:
                self.send_raw(bytes([IAC, WILL, NAWS]))
                self.set_size(*self.size)
            elif opt == TTYPE and self.ttype is not None:
                self.send_raw(bytes([IAC, WILL, TTYPE]))
            elif opt in (0, 3):
                self.send_raw(bytes([IAC, WILL, opt]))
            else:
                self.send_raw(bytes([IAC, WONT, opt]))
        elif cmd[1] == WILL:
            self.send_raw(bytes([IAC, DO, cmd[2]]))
        elif cmd[1] == SB and cmd[2] == TTYPE and len(cmd) > 3 and cmd[3] == 1:
            # A list of names: the next one at each request, the last one again at the end.
            names = self.ttype if isinstance(self.ttype, list) else [self.ttype]
            name = names[min(self.ttypes_sent, len(names) - 1)]
            self.ttypes_sent += 1
            self.send_raw(bytes([IAC, SB, TTYPE, 0]) + name.encode() + bytes([IAC, SE]))

    def take(self, data):
        out = b""
        i = 0
        while i < len(data):
            b = data[i]
            if self.cmd:
                self.cmd += bytes([b])
                c = self.cmd
                if len(c) == 2 and c[1] == IAC:
                    out += b"\xff"
                    self.cmd = b""
                elif len(c) == 2 and c[1] not in (WILL, WONT, DO, DONT, SB):
                    self.cmd = b""
                elif len(c) == 3 and c[1] in (WILL, WONT, DO, DONT):
                    self.answer(c)
                    self.cmd = b""
                elif c[1] == SB and c.endswith(bytes([IAC, SE])):
                    self.answer(c)
                    self.cmd = b""
            elif b == IAC and self.telnet:
                self.cmd = bytes([b])
            else:
                out += bytes([b])
            i += 1
        return out

    def pump(self, seconds):
        """Reads for up to `seconds`; False once the connection closed."""
        end = time.monotonic() + seconds
        while time.monotonic() < end and not self.closed:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except (ConnectionResetError, BrokenPipeError):
                self.closed = True
                break
            if not data:
                self.closed = True
                break
            data = self.take(data)
            self.raw += data
            self.screen.feed(data)
        return not self.closed

    def wait_for(self, text, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if text in self.screen.text():
                return True
            if not self.pump(0.1):
                return text in self.screen.text()
        return False

    def wait_closed(self, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.pump(0.2):
            pass
        return self.closed

    def settle(self, quiet=0.3, seconds=10):
        """Reads until nothing came for `quiet` seconds."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            before = len(self.raw)
            if not self.pump(quiet):
                return
            if len(self.raw) == before:
                return

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
