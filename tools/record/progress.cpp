// The recorder's progress line on stderr (see progress.h).
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace record {

// next_ is computed from start_, so start_ must stay declared before it.
Progress::Progress(pc::Clock total)
    : total_(total),
      terminal_(isatty(STDERR_FILENO) == 1),
      start_(Steady::now()),
      next_(start_ + std::chrono::seconds(1)) {}

void Progress::update(pc::Clock now) {
  if (!terminal_) return;
  const Steady::time_point t = Steady::now();
  if (t < next_) return;
  next_ = t + std::chrono::milliseconds(200);
  const double wall = std::chrono::duration<double>(t - start_).count();
  const double done = double(now) / pc::kPitHz, total = double(total_) / pc::kPitHz;
  const double speed = wall > 0 ? done / wall : 0;
  // With 30 of 60 s done after 3 s of wall time, speed is 10 and 3 s are left; at speed 0 the
  // estimate shows 0 instead of dividing by it.
  const double left = speed > 0 ? (total - done) / speed : 0;
  std::fprintf(stderr, "\r\033[Kkelvast-record: %.1f of %.1f s, %.1fx real time, about %.0f s left", done, total, speed, left);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::done() {
  // The destructor calls this too; after an earlier call it writes nothing.
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace record
