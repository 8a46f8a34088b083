// The terminal is given back sane on every way out: the backend runs in a
// child process on a pseudo-terminal and ends normally, by Ctrl+C, by a host
// signal (also one it never gets to, or one that comes as it ends) or by a
// crash signal; the parent checks the modes and the last bytes.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pc/terminal.h"

namespace {

enum class Way { Normal, CtrlC, Signal, Crash, Stuck, AtClose };

struct RestoreCase {
  const char* name;
  Way way;
  int sig;        // signal the parent sends (Signal) or the child raises (Crash)
  int exit_code;  // for ways that end by exit
  friend void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }
};

struct ChildInput : pc::HostInput {
  int code = -1;
  bool got_key = false;
  void press(pc::KeyEvent key) override {
    if (key.is_ctrl_break()) code = 255;  // the program's own Ctrl+Break handling ends with 255
    else got_key = true;
  }
  void power_off(int c) override { code = c; }
};

[[noreturn]] void run_child(const RestoreCase& c) {
  setenv("TERM", "xterm-256color", 1);
  unsetenv("COLORTERM");
  std::string err;
  auto backend = pc::TerminalSession::open(0, 1, &err);
  if (!backend) _exit(90);
  pc::TextSnapshot snap{};
  for (auto& cell : snap.cells) cell = {32, 0x1F};
  const char* hello = "HELLO";
  for (int i = 0; hello[i]; ++i) snap.cells[i] = {std::uint8_t(hello[i]), 0x1E};
  snap.cells[80 * 25 - 1] = {'Z', 0x4F};
  for (int i = 0; i < 16; ++i) snap.colours[i] = std::uint32_t(i * 0x111111);
  snap.cursor_visible = false;
  backend->present(&snap);
  ChildInput in;
  auto start = std::chrono::steady_clock::now();
  auto running = [&] { return std::chrono::steady_clock::now() - start < std::chrono::seconds(20); };
  if (c.way == Way::Normal || c.way == Way::Crash) {
    while (!in.got_key && running()) backend->pump(in, 100);  // the parent's go-ahead
  }
  if (c.way == Way::Normal) {
    backend->close();
    _exit(c.exit_code);
  }
  if (c.way == Way::Crash) {
    raise(c.sig);
    _exit(91);  // not reached
  }
  if (c.way == Way::Stuck) {
    while (running()) pause();  // never looks at its input
    _exit(93);
  }
  if (c.way == Way::AtClose) {
    // Ends without looking at its input again: the signal that came meanwhile
    // ends the process as the session closes.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) usleep(10000);
    backend->close();
    _exit(94);
  }
  while (in.code < 0 && running()) backend->pump(in, 100);
  backend.reset();
  _exit(in.code < 0 ? 92 : in.code);
}

// Reads from the master until `want` appears (or the child is gone / 10 s pass).
void read_until(int master, std::string& out, const std::string& want) {
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    if (!want.empty() && out.find(want) != std::string::npos) return;
    struct pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return;  // the child closed the terminal
    out.append(buf, std::size_t(n));
  }
}

class TerminalRestore : public testing::TestWithParam<RestoreCase> {};

TEST_P(TerminalRestore, GivesTheTerminalBackSane) {
  const RestoreCase& c = GetParam();
  struct winsize ws {};
  ws.ws_col = 80;
  ws.ws_row = 25;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    run_child(c);
  }

  std::string out;
  read_until(master, out, "Z");  // the last cell of the screen went out
  ASSERT_NE(out.find("HELLO"), std::string::npos);
  struct termios during {};
  ASSERT_EQ(tcgetattr(master, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while running";

  if (c.way == Way::CtrlC) {
    ASSERT_EQ(write(master, "\x03", 1), 1);
  } else if (c.way != Way::Signal) {
    ASSERT_EQ(write(master, "g", 1), 1);
  }
  if (c.way == Way::Signal || c.way == Way::AtClose) kill(pid, c.sig);
  if (c.way == Way::Stuck) {
    kill(pid, c.sig);
    usleep(100000);
    kill(pid, c.sig);  // asked again: the stuck program ends at once
  }
  read_until(master, out, "");

  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (c.way == Way::Crash || c.way == Way::Stuck || c.way == Way::AtClose) {
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
  }
  struct termios after {};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO)) << "modes restored";
  close(master);

  // After the screen: colours reset, auto margins back, cursor shown, and the
  // cursor on the line below the 25 drawn rows.
  std::size_t drawn = out.rfind('Z');
  std::string tail = out.substr(drawn);
  EXPECT_NE(tail.find("\x1b[m"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?7h"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);
  std::size_t below = tail.rfind("\x1b[25;1H\r\n");
  ASSERT_NE(below, std::string::npos);
  // Only the keypad-mode reset may follow.
  std::string rest = tail.substr(below + 9);
  EXPECT_TRUE(rest.empty() || rest == "\x1b[?1l\x1b>") << testing::PrintToString(rest);
}

const RestoreCase kWays[] = {
    {"normal_end", Way::Normal, 0, 0},         {"ctrl_c", Way::CtrlC, 0, 255},
    {"sigint", Way::Signal, SIGINT, 255},      {"sigsegv", Way::Crash, SIGSEGV, 0},
    {"sigabrt", Way::Crash, SIGABRT, 0},       {"sigbus", Way::Crash, SIGBUS, 0},
    {"sigfpe", Way::Crash, SIGFPE, 0},         {"sigill", Way::Crash, SIGILL, 0},
    {"sigtrap", Way::Crash, SIGTRAP, 0},       {"sigsys", Way::Crash, SIGSYS, 0},
    {"sigterm_twice_stuck", Way::Stuck, SIGTERM, 0}, {"sigusr1_twice_stuck", Way::Stuck, SIGUSR1, 0},
    {"sigterm_as_it_ends", Way::AtClose, SIGTERM, 0},
};

INSTANTIATE_TEST_SUITE_P(Ways, TerminalRestore, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<RestoreCase>& i) { return std::string(i.param.name); });

// Every signal whose default ends the process (the real-time ones included)
// ends the session as a power-off with 128 + the signal.
std::vector<RestoreCase> EndingSignals() {
  std::vector<std::pair<const char*, int>> sigs = {
      {"sighup", SIGHUP},   {"sigquit", SIGQUIT}, {"sigusr1", SIGUSR1},     {"sigusr2", SIGUSR2},
      {"sigpipe", SIGPIPE}, {"sigalrm", SIGALRM}, {"sigterm", SIGTERM},     {"sigstkflt", SIGSTKFLT},
      {"sigxcpu", SIGXCPU}, {"sigxfsz", SIGXFSZ}, {"sigvtalrm", SIGVTALRM}, {"sigprof", SIGPROF},
      {"sigio", SIGIO},     {"sigpwr", SIGPWR},   {"sigrtmin", SIGRTMIN},   {"sigrtmin_plus_7", SIGRTMIN + 7},
      {"sigrtmax", SIGRTMAX},
  };
  std::vector<RestoreCase> v;
  for (const auto& [name, sig] : sigs) v.push_back({name, Way::Signal, sig, 128 + sig});
  return v;
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, TerminalRestore, testing::ValuesIn(EndingSignals()),
                         [](const testing::TestParamInfo<RestoreCase>& i) { return std::string(i.param.name); });

TEST(TerminalOpen, RefusesWhatIsNotATerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string err;
  EXPECT_EQ(pc::TerminalSession::open(p[0], p[1], &err), nullptr);
  EXPECT_EQ(err, "not a terminal");
  EXPECT_FALSE(pc::is_terminal(p[0]));
  close(p[0]);
  close(p[1]);
}

}  // namespace
