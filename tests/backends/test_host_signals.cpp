// The host signals as a backend without hooks (the window's way) and with
// keep_ignored (the terminal's) see them: what each becomes, once, and the
// handlers given back as they were.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "pc/host_signals.h"

namespace {

struct Recorder : pc::HostInput {
  std::vector<int> got;  // -2 for Ctrl+Break, the code of a power-off
  void press(pc::KeyEvent key) override { got.push_back(key.is_ctrl_break() ? -2 : key.word); }
  void power_off(int code) override { got.push_back(code); }
};

void ignore(int sig) { ::signal(sig, SIG_IGN); }
bool ignored(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

TEST(HostSignals, EachBecomesInputOnceAndTheHandlersGoBack) {
  ignore(SIGQUIT);  // as for a shell script's background job
  std::string why;
  ASSERT_TRUE(pc::host_signals::install({}, &why)) << why;
  EXPECT_FALSE(pc::host_signals::install({}, &why)) << "one owner at a time";
  Recorder r;
  EXPECT_FALSE(pc::host_signals::hand_on(r));
  for (const int sig : {SIGINT, SIGUSR1, SIGQUIT, SIGRTMIN + 2}) {
    raise(sig);
    EXPECT_TRUE(pc::host_signals::hand_on(r));
  }
  EXPECT_FALSE(pc::host_signals::hand_on(r)) << "each is handed on once";
  EXPECT_EQ(r.got, (std::vector<int>{-2, 128 + SIGUSR1, 128 + SIGQUIT, 128 + SIGRTMIN + 2}));
  pc::host_signals::uninstall();
  EXPECT_TRUE(ignored(SIGQUIT)) << "given back as it was";
  EXPECT_EQ(pc::host_signals::wake_fd(), -1);
  ::signal(SIGQUIT, SIG_DFL);
}

TEST(HostSignals, KeepIgnoredLeavesIgnoredSignalsAlone) {
  ignore(SIGHUP);  // nohup
  pc::host_signals::Hooks hooks;
  hooks.keep_ignored = true;
  ASSERT_TRUE(pc::host_signals::install(hooks, nullptr));
  EXPECT_TRUE(ignored(SIGHUP));
  raise(SIGHUP);
  raise(SIGTERM);
  Recorder r;
  pc::host_signals::hand_on(r);
  EXPECT_EQ(r.got, (std::vector<int>{128 + SIGTERM}));
  pc::host_signals::uninstall();
  ::signal(SIGHUP, SIG_DFL);
}

}  // namespace
