// A progress line on stderr for runs longer than a second: virtual time done,
// speed against real time and the estimated time left. Nothing when stderr
// is not a terminal.
#pragma once

#include <chrono>

#include "pc/machine.h"

namespace record {

class Progress {
 public:
  explicit Progress(pc::Clock total);
  ~Progress() { done(); }
  void update(pc::Clock now);  // cheap; redraws a few times a second
  void done();                 // clears the line

 private:
  using Steady = std::chrono::steady_clock;
  pc::Clock total_;
  bool terminal_;
  bool shown_ = false;
  Steady::time_point start_, next_;
};

}  // namespace record
