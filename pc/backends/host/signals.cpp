// Host signals while a program runs in real time (see pc/host_signals.h).
#include "pc/host_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <vector>

namespace pc::host_signals {

namespace {

// Program faults: the owner's terminal is given back and the signal takes
// its course at once.
constexpr int kFaultSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// Besides the faults, SIGINT and the real-time signals, those whose default
// ends the process.
constexpr int kEndSignals[] = {SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                               SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// What the handlers share with the owner, reachable from an async handler.
struct State {
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t interrupt = 0;
  volatile sig_atomic_t end_sig = 0;  // a terminating signal received, not yet handed on
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t resumed = 0;
  volatile sig_atomic_t woken = 0;  // set after a byte went into the wake pipe
  int wake_pipe[2] = {-1, -1};
  Hooks hooks;
};
State g;
std::vector<std::pair<int, struct sigaction>> g_old_actions;

void clear_flags() {
  g.interrupt = 0;
  g.end_sig = 0;
  g.resized = 0;
  g.resumed = 0;
}

bool is_fault(int sig) { return std::find(std::begin(kFaultSignals), std::end(kFaultSignals), sig) != std::end(kFaultSignals); }

// The signals an owner with these hooks gets: faults only where there is
// something to give back.
std::vector<int> handled_signals(const Hooks& hooks) {
  std::vector<int> v = {SIGINT};
  if (hooks.job_control) v.insert(v.end(), {SIGWINCH, SIGTSTP, SIGCONT});
  v.insert(v.end(), std::begin(kEndSignals), std::end(kEndSignals));
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) v.push_back(sig);
  if (hooks.give_back != nullptr) v.insert(v.end(), std::begin(kFaultSignals), std::end(kFaultSignals));
  return v;
}

void give_back() {
  if (g.hooks.give_back != nullptr) g.hooks.give_back();
}

void wake() {
  const int saved = errno;
  if (g.wake_pipe[1] >= 0) {
    const char b = 1;
    const ssize_t r = ::write(g.wake_pipe[1], &b, 1);
    (void)r;
    g.woken = 1;
  }
  errno = saved;
}

// Lets `sig` take its default course now, with the terminal given back.
void default_course_now(int sig) {
  give_back();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

extern "C" void on_host_signal(int sig);

void catch_signal(int sig) {
  struct sigaction sa {};
  sa.sa_handler = on_host_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // waits (poll, sleeps) still end early: they are never restarted
  ::sigaction(sig, &sa, nullptr);
}

extern "C" void on_host_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGWINCH) {
    g.resized = 1;
  } else if (sig == SIGINT) {
    g.interrupt = 1;
  } else if (sig == SIGTSTP) {
    // Stop as the default would; on continuing (SIGCONT takes the terminal
    // again) catch the next stop too.
    default_course_now(SIGTSTP);
    catch_signal(SIGTSTP);
  } else if (sig == SIGCONT) {
    // In the background this stops on SIGTTOU until brought to the foreground.
    if (g.hooks.take_again != nullptr) g.hooks.take_again();
    g.resumed = 1;
  } else if (g.end_sig != 0) {
    default_course_now(sig);  // asked again before the owner looked: the program may be stuck
  } else {
    g.end_sig = sig;
  }
  wake();
  errno = saved_errno;
}

// The fault handler is reset on entry, so the raise takes the default course.
extern "C" void on_fault_signal(int sig) {
  give_back();
  ::raise(sig);
}

}  // namespace

bool install(const Hooks& hooks, std::string* why) {
  if (g.active) {
    if (why) *why = "the host's signals are already taken";
    return false;
  }
  if (::pipe2(g.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (why) *why = "cannot create a pipe";
    return false;
  }
  g.hooks = hooks;
  clear_flags();
  for (int sig : handled_signals(hooks)) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if (hooks.keep_ignored && old.sa_handler == SIG_IGN && sig != SIGWINCH) continue;
    if (sig == SIGPIPE && hooks.ignore_pipe) {
      struct sigaction sa {};
      sa.sa_handler = SIG_IGN;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    } else if (is_fault(sig)) {
      struct sigaction sa {};
      sa.sa_handler = on_fault_signal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESETHAND;
      ::sigaction(sig, &sa, nullptr);
    } else {
      catch_signal(sig);
    }
    g_old_actions.emplace_back(sig, old);
  }
  g.active = 1;
  return true;
}

void uninstall() {
  if (!g.active) return;
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  const int pending = g.end_sig;
  for (const auto& [sig, old] : g_old_actions) ::sigaction(sig, &old, nullptr);
  g_old_actions.clear();
  for (int& fd : g.wake_pipe) {
    ::close(fd);
    fd = -1;
  }
  clear_flags();
  g.hooks = Hooks{};
  g.active = 0;
  if (pending != 0) ::kill(::getpid(), pending);  // delivered, as its old action says, on unblocking
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool installed() { return g.active != 0; }

int wake_fd() { return g.wake_pipe[0]; }

// Called every frame: reads the pipe only when a handler wrote to it. The
// flag is cleared before reading, so a byte written meanwhile is read now or
// by the next call.
void drain() {
  if (g.wake_pipe[0] < 0 || !g.woken) return;
  g.woken = 0;
  char bytes[64];
  while (::read(g.wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

namespace {
bool take(volatile sig_atomic_t& flag) {
  if (!flag) return false;
  flag = 0;
  return true;
}
}  // namespace

bool take_interrupt() { return take(g.interrupt); }
bool take_resized() { return take(g.resized); }
bool take_resumed() { return take(g.resumed); }

int take_end() {
  const int sig = g.end_sig;
  g.end_sig = 0;
  return sig;
}

void note_end(int sig) { g.end_sig = sig; }

bool hand_on(HostInput& to) {
  bool any = false;
  if (take_interrupt()) {
    to.press(KeyEvent::ctrl_break());
    any = true;
  }
  if (const int sig = take_end(); sig != 0) {
    to.power_off(128 + sig);
    any = true;
  }
  return any;
}

}  // namespace pc::host_signals
