// The session on a pseudo-terminal in this process: keys through a real
// descriptor (a lone Esc, sequences, Ctrl+C), host signals as input, and the
// request to enlarge a terminal that is too small.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/terminal.h"

namespace {

struct Recorder : pc::HostInput {
  std::vector<int> keys;  // key words; -2 for Ctrl+Break, 1000 + code for power-off
  void press(pc::KeyEvent k) override { keys.push_back(k.is_ctrl_break() ? -2 : k.word); }
  void power_off(int code) override { keys.push_back(1000 + code); }
};

// A pseudo-terminal of 80x25, closed at the end.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 25;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // What the terminal side has been sent so far.
  std::string output() const {
    std::string out;
    char buf[65536];
    struct pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, std::size_t(n));
    }
    return out;
  }
};

class TerminalSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty_.master, 0);
    setenv("TERM", "xterm-256color", 1);
    std::string err;
    session_ = pc::TerminalSession::open(pty_.slave, pty_.slave, &err);
    ASSERT_NE(session_, nullptr) << err;
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(pty_.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Pumps until `n` inputs arrived (or 2 s pass).
  std::vector<int> inputs(std::size_t n) {
    Recorder r;
    for (int i = 0; i < 40 && r.keys.size() < n; ++i) session_->pump(r, 50);
    return r.keys;
  }
  std::string output() { return pty_.output(); }
  Pty pty_;
  std::unique_ptr<pc::TerminalSession> session_;  // closed before the terminal
};

TEST_F(TerminalSessionTest, LoneEscIsEscAndSequencesAreKeys) {
  type("\x1b");
  EXPECT_EQ(inputs(1), (std::vector<int>{0x011B}));
  type("\x1b[Aq\x1bOP");
  EXPECT_EQ(inputs(3), (std::vector<int>{0x4800, 0x1071, 0x3B00}));
  type("\x03");
  EXPECT_EQ(inputs(1), (std::vector<int>{-2}));
}

TEST_F(TerminalSessionTest, HostSignalsBecomeInput) {
  raise(SIGINT);
  EXPECT_EQ(inputs(1), (std::vector<int>{-2}));
  raise(SIGTERM);
  EXPECT_EQ(inputs(1), (std::vector<int>{1000 + 128 + SIGTERM}));
  raise(SIGHUP);
  EXPECT_EQ(inputs(1), (std::vector<int>{1000 + 128 + SIGHUP}));
}

TEST_F(TerminalSessionTest, TooSmallAsksToEnlargeThenRedrawsWhenGrown) {
  pc::TextSnapshot snap{};
  for (auto& c : snap.cells) c = {'.', 0x07};
  snap.cells[0] = {'@', 0x1F};
  output();
  struct winsize small {};
  small.ws_col = 60;
  small.ws_row = 20;
  ASSERT_EQ(ioctl(pty_.master, TIOCSWINSZ, &small), 0);
  raise(SIGWINCH);  // this process is not the terminal's foreground: tell it
  Recorder none;
  session_->service(none);
  session_->present(&snap);
  std::string asked = output();
  EXPECT_NE(asked.find("Please enlarge the terminal to 80x25 (it is 60x20 now)."), std::string::npos) << asked;
  EXPECT_EQ(asked.find('@'), std::string::npos);

  struct winsize big {};
  big.ws_col = 100;
  big.ws_row = 30;
  ASSERT_EQ(ioctl(pty_.master, TIOCSWINSZ, &big), 0);
  raise(SIGWINCH);
  session_->service(none);
  session_->present(&snap);
  std::string redrawn = output();
  EXPECT_EQ(redrawn.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u) << "cleared, then every cell";
  EXPECT_NE(redrawn.find('@'), std::string::npos);
}

}  // namespace

// Capabilities with padding ($<2> in vt100's sgr0) reach the terminal
// without it, in the session and when it gives the terminal back.
TEST(TerminalPadding, CapabilitiesGoOutWithoutPadding) {
  Pty pty;
  setenv("TERM", "vt100", 1);
  std::string err;
  auto session = pc::TerminalSession::open(pty.slave, pty.slave, &err);
  ASSERT_NE(session, nullptr) << err;
  pc::TextSnapshot snap{};
  for (auto& c : snap.cells) c = {'x', 0x1F};
  snap.cursor_visible = true;
  session->present(&snap);
  session->close();
  const std::string out = pty.output();
  EXPECT_NE(out.find("\x1b[m\x0f"), std::string::npos) << "sgr0 without its padding";
  EXPECT_EQ(out.find("$<"), std::string::npos);
}

namespace {

// Everything a session writes on a pseudo-terminal from opening, showing
// every glyph, to closing, with TERM and LC_ALL as given.
std::string session_bytes(const char* term, const char* lc_all, std::string* err = nullptr) {
  Pty pty;
  if (term) setenv("TERM", term, 1);
  else unsetenv("TERM");
  setenv("LC_ALL", lc_all, 1);
  std::string why;
  auto session = pc::TerminalSession::open(pty.slave, pty.slave, &why);
  unsetenv("LC_ALL");
  if (err) *err = why;
  if (!session) return "";
  pc::TextSnapshot snap{};
  for (int i = 0; i < 80 * 25; ++i) snap.cells[i] = {std::uint8_t(i), 0x1F};
  snap.cursor_visible = true;
  session->present(&snap);
  session->close();
  return pty.output();
}

bool all_below_80h(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// In the C locale no byte of 80h or above goes out, and the line glyphs go
// through the alternate set (xterm: ESC ( 0 ... ESC ( B); in a UTF-8 locale
// the glyphs go out as UTF-8.
TEST(TerminalLocale, SendsWhatTheLocaleCanShow) {
  const std::string c_locale = session_bytes("xterm-256color", "C");
  EXPECT_TRUE(all_below_80h(c_locale));
  EXPECT_NE(c_locale.find("\x1b(0"), std::string::npos);
  EXPECT_NE(c_locale.find("\x1b(B"), std::string::npos);
  const std::string latin1 = session_bytes("xterm-256color", "de_DE.ISO-8859-1");
  EXPECT_NE(latin1.find("\xe9"), std::string::npos) << "e acute as Latin-1";
  EXPECT_EQ(latin1.find("\xc3\xa9"), std::string::npos) << "not as UTF-8";
  const std::string utf8 = session_bytes("xterm-256color", "C.UTF-8");
  EXPECT_NE(utf8.find("\xe2\x95\x94"), std::string::npos) << "double top left corner as UTF-8";
  EXPECT_EQ(utf8.find("\x1b(0"), std::string::npos);
}

// Without a terminal type that can place the cursor there is no session, and
// the reason says what is needed.
TEST(TerminalLocale, TerminalTypesThatCannotShowTheScreen) {
  for (const char* term : {"dumb", "", static_cast<const char*>(nullptr)}) {
    std::string err;
    EXPECT_EQ(session_bytes(term, "C.UTF-8", &err), "");
    EXPECT_NE(err.find("TERM"), std::string::npos) << (term ? term : "unset") << ": " << err;
  }
}

// An underline cursor, as the PC's, where terminfo can set the shape (Ss),
// and the terminal's own shape (Se) back at the end; nothing where it cannot.
TEST(TerminalCursorShape, UnderlineWhereSupportedAndResetAtTheEnd) {
  const std::string xterm = session_bytes("xterm-256color", "C.UTF-8");
  const std::size_t set = xterm.find("\x1b[3 q");
  const std::size_t reset = xterm.rfind("\x1b[2 q");
  ASSERT_NE(set, std::string::npos);
  ASSERT_NE(reset, std::string::npos);
  EXPECT_LT(set, reset);
  EXPECT_EQ(session_bytes("linux", "C.UTF-8").find(" q"), std::string::npos);
}
