// The board backend on a socket pair: the keys a caller's terminal sends,
// what the caller sees of a screen, and a hang-up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/board_backend.h"
#include "pc/machine.h"

namespace {

using pc::board::BoardBackend;
using pc::board::CallOptions;

struct Call {
  int fds[2] = {-1, -1};
  std::unique_ptr<BoardBackend> backend;
  explicit Call(bool ascii = false) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    CallOptions o;
    o.kind = CallOptions::Kind::Door;
    o.in_fd = o.out_fd = fds[0];
    o.ascii = ascii;
    std::string err;
    backend = BoardBackend::open(o, &err);
    EXPECT_TRUE(backend) << err;
  }
  ~Call() {
    backend.reset();
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void type(const std::string& bytes) { ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string received() {
    std::string out;
    char buf[65536];
    struct pollfd p{fds[1], POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
      ssize_t n = ::read(fds[1], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, std::size_t(n));
    }
    return out;
  }
};

// Enter as CR, CR LF, CR NUL or LF; DEL and BS as Backspace; the ANSI cursor
// keys; code page 437 letters as the bytes they are (9Bh too, which is no
// control sequence there).
TEST(BoardCall, KeysOfABoardTerminal) {
  Call c;
  pc::Machine m(c.backend.get());
  c.type("a\r\nb\r" + std::string(1, '\0') + "c\rd\n\x7f\x08\x1b[A\x1b[B\x1b[C\x1b[D\x8e\x9b" "A\xff\x1b");
  const std::uint16_t want[] = {0x1E61, 0x1C0D, 0x3062, 0x1C0D, 0x2E63, 0x1C0D, 0x2064, 0x1C0D, 0x0E08, 0x0E08,
                                0x4800, 0x5000, 0x4D00, 0x4B00, 0x008E, 0x009B, 0x1E41, 0x00FF, 0x011B};
  for (std::uint16_t w : want) EXPECT_EQ(m.int16_read_key(), w);
}

// The caller sees code page 437 bytes (ASCII stand-ins under ASCII
// emulation) and only cursor moves, clears and colours.
TEST(BoardCall, ScreenInCodePage437OrAscii) {
  for (bool ascii : {false, true}) {
    Call c(ascii);
    pc::Machine m(c.backend.get());
    m.int10_set_cursor(0, 0);
    m.int10_write_char_attr(0xDB, 0x1E, 3);  // full blocks
    m.int10_set_cursor(1, 0);
    m.int10_write_char_attr(0xC9, 0x07, 1);  // a box corner
    pc::TextSnapshot snap;
    ASSERT_TRUE(pc::text_snapshot(m, snap));
    c.backend->finish(&snap);
    const std::string out = c.received();
    EXPECT_EQ(out.find('\xdb') != std::string::npos, !ascii) << ascii;
    EXPECT_EQ(out.find('\xc9') != std::string::npos, !ascii) << ascii;
    EXPECT_EQ(out.find('+') != std::string::npos, ascii) << ascii;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] != '\x1b') continue;
      ASSERT_LT(i + 1, out.size());
      ASSERT_EQ(out[i + 1], '[');
      std::size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      ASSERT_LT(j, out.size());
      EXPECT_NE(std::string("HJKABCDm").find(out[j]), std::string::npos) << "ESC [ ... " << out[j];
    }
  }
}

// A hang-up ends the program at its next call, and nothing more is written.
TEST(BoardCall, HangUpEndsAtOnce) {
  Call c;
  ::close(c.fds[1]);
  c.fds[1] = -1;
  pc::Machine m(c.backend.get());
  const auto start = std::chrono::steady_clock::now();
  const pc::ProgramEnd end = pc::run_program(m, [](pc::Machine& pm) {
    for (;;) pm.int16_read_key();
    return 0;
  });
  EXPECT_EQ(end.how, pc::ProgramEnd::How::PowerOff);
  EXPECT_EQ(end.code, pc::board::kHangUpCode);
  EXPECT_EQ(c.backend->ended(), pc::board::CallEnd::HangUp);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A terminating signal ends the call as a power-off with 128 + the signal;
// SIGPIPE is ignored during the call (a hang-up shows as a failed write) and
// every action is as before once the call is over.
TEST(BoardCall, SignalsEndTheCallAndAreGivenBack) {
  struct sigaction before_pipe {}, before_usr1 {};
  ::sigaction(SIGPIPE, nullptr, &before_pipe);
  ::sigaction(SIGUSR1, nullptr, &before_usr1);
  {
    Call c;
    struct sigaction during {};
    ::sigaction(SIGPIPE, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    pc::Machine m(c.backend.get());
    const pc::ProgramEnd end = pc::run_program(m, [](pc::Machine& pm) {
      ::raise(SIGUSR1);
      for (;;) pm.int16_read_key();
      return 0;
    });
    EXPECT_EQ(end.how, pc::ProgramEnd::How::PowerOff);
    EXPECT_EQ(end.code, 128 + SIGUSR1);
    EXPECT_EQ(c.backend->ended(), pc::board::CallEnd::Signal);
  }
  struct sigaction after {};
  ::sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before_pipe.sa_handler);
  ::sigaction(SIGUSR1, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before_usr1.sa_handler);
}

// A door's socket is the board's: after the call its flags are as before.
TEST(BoardCall, TheBoardGetsItsSocketBackAsItWas) {
  Call c;
  EXPECT_NE(::fcntl(c.fds[0], F_GETFL) & O_NONBLOCK, 0);
  c.backend.reset();
  EXPECT_EQ(::fcntl(c.fds[0], F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
