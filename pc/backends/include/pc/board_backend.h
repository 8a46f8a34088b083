// The board backend: the machine's text screen for one caller on a board's
// connection (a socket, or standard input and output), in the bytes callers'
// terminals expect; the caller's keys into the machine; the call's limits
// (time left, idle time) and its end. No termios: the connection is no
// terminal of ours.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/machine.h"
#include "pc/render.h"

namespace pc::board {

struct CallOptions {
  enum class Kind : std::uint8_t {
    Door,    // started by a board's software, which has negotiated already
    Telnet,  // the telnet service of our own: we negotiate
  };
  Kind kind = Kind::Door;
  int in_fd = 0, out_fd = 1;
  // Door only: the connection carries telnet (commands are filtered, IAC
  // bytes escaped), and the caller's emulation is ASCII (the art's block and
  // box characters as ASCII stand-ins).
  bool telnet_layer = false;
  bool ascii = false;
  // The call ends this long after it began (a warning two minutes before);
  // zero or less: no limit.
  std::chrono::seconds time_left{0};
  // The call ends after this long without a key from the caller.
  std::chrono::seconds idle_limit{300};
};

// How a call ended, where the backend ended it.
enum class CallEnd : std::uint8_t {
  Running,   // not ended by the backend
  HangUp,    // the caller hung up (or the connection broke, or stalled)
  TimeUp,    // the time left ran out
  Idle,      // no key for the idle limit
  Signal,    // a terminating signal
};
const char* call_end_name(CallEnd e);

// Exit codes of the ways the backend ends a call.
inline constexpr int kHangUpCode = 129;  // as SIGHUP
inline constexpr int kLimitCode = 0;     // time up, idle: a clean end

class BoardBackend : public Backend {
 public:
  // Null (and a one-line reason in *err) when the connection cannot be used.
  static std::unique_ptr<BoardBackend> open(const CallOptions& options, std::string* err);
  ~BoardBackend() override;

  bool realtime() const override { return true; }
  bool sleeps_while_idle() const override { return true; }
  void frame(Machine& m) override;
  void mode_changed(Machine& m) override;
  void wait(Machine& m, Clock until) override;

  // After the program: shows its last screen (nothing once the caller hung
  // up) and, for a call ended by a limit, the line that says so.
  void finish(const TextSnapshot* last);
  CallEnd ended() const;
  int signal_number() const;  // CallEnd::Signal
  // The terminal type the caller announced (telnet; cleaned of all but
  // printable ASCII), and the window size (0 where unknown).
  std::string terminal_type() const;
  int columns() const;
  int rows() const;

  struct State;

 private:
  explicit BoardBackend(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace pc::board
