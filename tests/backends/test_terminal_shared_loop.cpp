// The loop the terminal session and board calls share: the key rate a far
// end gets, and keys held while the far end is too small for the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pc/term_session.h"

namespace {

using pc::term::TimePoint;
using std::chrono::milliseconds;

struct Keys : pc::HostInput {
  std::vector<int> got;
  void press(pc::KeyEvent k) override { got.push_back(k.is_ctrl_break() ? -2 : k.word); }
  void power_off(int code) override { got.push_back(1000 + code); }
};

void push(pc::term::KeyFeed& feed, const std::string& s) { feed.push(s.data(), s.size()); }

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A burst, then the rate; bytes that make no key for the program spend
// nothing; the feed says when the next key may go.
TEST(KeyRate, ABurstThenAboutTypingSpeed) {
  pc::term::KeyFeed feed(pc::term::KeyReader(), milliseconds(150), 1 << 20);
  feed.limit_rate(64, 30);
  push(feed, repeat("\x1b[?5x", 10) + repeat("\x1b[B", 1000));  // unknown sequences first
  Keys in;
  const TimePoint t0 = pc::term::SteadyClock::now();
  feed.hand_on(in, t0, false);
  EXPECT_EQ(in.got.size(), 64u);
  for (int k : in.got) ASSERT_EQ(k, 0x5000);
  // Starved: woken when the next key may go, a 30th of a second on.
  const TimePoint far = t0 + std::chrono::hours(1);
  const TimePoint wake = feed.earliest_wake(far);
  EXPECT_GT(wake, t0 + milliseconds(30));
  EXPECT_LT(wake, t0 + milliseconds(40));
  feed.hand_on(in, t0 + milliseconds(10), false);
  EXPECT_EQ(in.got.size(), 64u);
  feed.hand_on(in, t0 + milliseconds(1000), false);
  EXPECT_EQ(in.got.size(), 64u + 30u);
  // Idle a while: the burst is back, no more.
  feed.hand_on(in, t0 + milliseconds(60000), false);
  EXPECT_EQ(in.got.size(), 64u + 30u + 64u);
}

TEST(KeyRate, UnlimitedWithoutALimit) {
  pc::term::KeyFeed feed(pc::term::KeyReader(), milliseconds(150), 1 << 20);
  push(feed, repeat("\x1b[B", 500));
  Keys in;
  const TimePoint now = pc::term::SteadyClock::now();
  for (int i = 0; i < 10 && in.got.size() < 500; ++i) feed.hand_on(in, now, false);
  EXPECT_EQ(in.got.size(), 500u);
}

// A far end of a size we set; its service hands the feed's keys on.
struct FakeEnd : pc::term::Transport {
  int cols = 80, rows_ = 25;
  bool wait_for_picture = false;
  std::string out;
  pc::term::SessionLoop* loop = nullptr;
  void send(const char* p, std::size_t n) override { out.append(p, n); }
  bool broken() const override { return false; }
  int columns() const override { return cols; }
  int rows() const override { return rows_; }
  bool keys_wait_for_picture() const override { return wait_for_picture; }
  struct pollfd input_poll() const override { return {-1, 0, 0}; }
  void input_ready(short) override {}
  bool service(pc::HostInput& in, TimePoint now) override { return loop->keys.hand_on(in, now, false); }
};

// Keys typed while the far end is asked to grow wait, and act once the
// screen fits and has been shown; a board's keys wait for the first picture.
TEST(SharedLoop, KeysWaitWhileTheScreenDoesNotFit) {
  for (bool wait_for_picture : {false, true}) {
    SCOPED_TRACE(wait_for_picture);
    FakeEnd end;
    end.wait_for_picture = wait_for_picture;
    TimePoint now = pc::term::SteadyClock::now();
    pc::term::Presenter::Texts texts;
    texts.enlarge_what = "your window";
    pc::term::SessionLoop loop(end, texts, pc::term::KeyFeed(pc::term::KeyReader(), milliseconds(150), 4096), 0, now);
    end.loop = &loop;
    Keys in;
    push(loop.keys, "ab");
    loop.service(in, now);
    EXPECT_EQ(in.got.size(), wait_for_picture ? 0u : 2u);

    pc::TextSnapshot snap{};
    for (auto& c : snap.cells) c = {'.', 0x07};
    end.cols = 1;
    end.rows_ = 1;
    loop.presenter.present(&snap, now);
    EXPECT_EQ(loop.presenter.notice(), pc::term::Notice::Enlarge);
    in.got.clear();
    push(loop.keys, "\x1b[B\rY");
    for (int i = 0; i < 3; ++i) loop.service(in, pc::term::SteadyClock::now());
    EXPECT_TRUE(in.got.empty());

    end.cols = 80;
    end.rows_ = 25;
    now = pc::term::SteadyClock::now();
    loop.service(in, now);
    EXPECT_TRUE(in.got.empty()) << "before the screen is shown";
    loop.presenter.redraw_now(now);
    loop.presenter.present(&snap, now);
    EXPECT_EQ(loop.presenter.notice(), pc::term::Notice::None);
    loop.service(in, now);
    const std::vector<int> want_after_grow = {0x5000, 0x1C0D, 0x1559};
    std::vector<int> want = want_after_grow;
    if (wait_for_picture) want.insert(want.begin(), {0x1E61, 0x3062});
    EXPECT_EQ(in.got, want);
  }
}

}  // namespace
