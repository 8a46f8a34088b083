// Host signals while a program runs in real time, taken in one place for the
// terminal, the window and the board backends (and so for appform, its board
// calls, the intro, pcdemo and the recorder's live preview). What each signal
// becomes:
//
//   SIGINT            host input: Ctrl+Break, as Ctrl+C in the terminal.
//   every other signal whose default ends the process (SIGHUP, SIGQUIT,
//   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
//   SIGVTALRM, SIGPROF, SIGIO, SIGPWR and the real-time signals)
//                     host input: power-off with 128 + the signal, so the
//                     program's own clean-up runs and the backend gives its
//                     terminal, window and sound device back. A second one
//                     before the first was handed on ends the process at once
//                     (the program is stuck); one that came after the last
//                     look takes its course when the handlers go.
//   SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS (program faults)
//                     with a give-back hook only: the hook, then the signal's
//                     own course.
//   SIGTSTP, SIGCONT  with job-control hooks only (the terminal): give back
//                     and stop as the default would; on continuing, take
//                     again and report it, so the whole screen is drawn anew.
//   SIGWINCH          with job-control hooks only: reported as a resize.
//
// With keep_ignored (the terminal), a signal ignored when the handlers go in
// (nohup, or SIGINT and SIGQUIT for a shell script's background job) stays
// ignored; the window takes them all, as a signal sent to a window program
// is meant for it. The handlers only record what came and write a byte to a
// wake pipe the backend may poll; the backend hands it on in its own time.
// A board call (ignore_pipe) ignores SIGPIPE instead: its caller hanging up
// shows as a failed write, not as a signal. One owner at a time.
#pragma once

#include <string>

#include "pc/host_input.h"

namespace pc::host_signals {

// The owner's hooks; each runs inside a signal handler, so it must be
// async-signal-safe. Null: nothing to do.
struct Hooks {
  void (*give_back)() = nullptr;   // before a fault, a stop or an end at once: the host's terminal restored
  void (*take_again)() = nullptr;  // after a continue: the terminal taken again
  bool job_control = false;        // SIGTSTP, SIGCONT and SIGWINCH handled (the terminal's)
  bool keep_ignored = false;       // a signal ignored at install stays ignored
  bool ignore_pipe = false;        // SIGPIPE ignored: a write to a closed connection fails (a hang-up)
};

// Takes the signals. False (reason in *why) when another owner has them or
// the wake pipe cannot be made.
bool install(const Hooks& hooks, std::string* why);
// Gives the signals back as they were. A terminating signal that came after
// the owner last looked is delivered now, as its old action says.
void uninstall();
bool installed();

// The read end of the wake pipe (-1 when not installed); drain() empties it.
int wake_fd();
void drain();

// What came since the owner last looked; each is taken once.
bool take_interrupt();
int take_end();  // the terminating signal, or 0
bool take_resized();
bool take_resumed();

// A terminating signal noted by the owner itself (its terminal hung up), as
// if it had come.
void note_end(int sig);

// Hands an interrupt (as Ctrl+Break) and a terminating signal (as a
// power-off with 128 + the signal) to `to`; true when anything was handed on.
bool hand_on(HostInput& to);

}  // namespace pc::host_signals
