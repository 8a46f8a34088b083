// The speaker's events from the program's thread to the audio callback (see speaker_feed.h).
#include "speaker_feed.h"

#include <algorithm>

namespace pc::sdl {

// Speaker events cross from the program's thread to the audio thread and become samples. push
// stores them in a locked ring; fill moves them to pending_, which needs no lock, then alternates
// between rendering up to an event's time and applying it. idle and restart exchange flags with
// fill through the atomics quiet_ and restart_.
std::size_t samples_until(Clock from, Clock to, int rate) {
  if (to <= from || rate <= 0) return 0;
  // ceil((to - from) * rate / kPitHz) without overflow for any span.
  const Clock d = to - from;
  const Clock whole = d / kPitHz, rest = d % kPitHz;
  const Clock n = whole * Clock(rate) + (rest * Clock(rate) + kPitHz - 1) / kPitHz;
  return std::size_t(std::min<Clock>(n, Clock(SIZE_MAX)));
}

void SpeakerFeed::push(const SpeakerEvent& e) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (size_ == kCapacity) {
    head_ = (head_ + 1) % kCapacity;
    --size_;
  }
  // The ring wraps: with head_ 1023 and size_ 2 the event goes into slot 1.
  queue_[(head_ + size_) % kCapacity] = e;
  ++size_;
}

std::size_t SpeakerFeed::take(SpeakerEvent* dst, std::size_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t n = std::min(size_, max);
  for (std::size_t i = 0; i < n; ++i) dst[i] = queue_[(head_ + i) % kCapacity];
  head_ = (head_ + n) % kCapacity;
  size_ -= n;
  return n;
}

void SpeakerFeed::fill(std::int16_t* out, std::size_t n, Clock now) {
  // Takes only what pending_ has room for; the rest stays queued for the next fill.
  pending_n_ += take(pending_ + pending_n_, kCapacity - pending_n_);
  Clock target = now > delay_ ? now - delay_ : 0;
  if (restart_.exchange(false, std::memory_order_acquire)) {
    lag_ = 0;
    if (pending_n_ > 0 && pending_[0].time < target && target - pending_[0].time <= kMaxLag)
      lag_ = target - pending_[0].time;
    synth_.seek(target - lag_);
  }
  // The lag applies on every fill, not just the first, so the stream keeps its late place until it
  // falls quiet.
  target = target > lag_ ? target - lag_ : 0;
  const Clock pos = synth_.position();
  if ((pos > target ? pos - target : target - pos) > slack_) synth_.seek(target);

  std::size_t done = 0, used = 0;
  while (done < n) {
    if (used < pending_n_) {
      const SpeakerEvent& e = pending_[used];
      const std::size_t k = std::min(samples_until(synth_.position(), e.time, rate_), n - done);
      if (k > 0) {
        synth_.render(out + done, k);
        done += k;
      }
      // An event already due gives k == 0 and is applied at once, so each pass makes progress.
      if (synth_.position() >= e.time || k == 0) {
        synth_.apply(e);
        ++used;
      }
      continue;
    }
    synth_.render(out + done, n - done);
    done = n;
  }
  // Apply events that fall before the end of this buffer; keep later ones.
  while (used < pending_n_ && pending_[used].time <= synth_.position()) synth_.apply(pending_[used++]);
  std::copy(pending_ + used, pending_ + pending_n_, pending_);
  pending_n_ -= used;

  std::size_t zeros = 0;
  while (zeros < n && out[n - 1 - zeros] == 0) ++zeros;
  // A wholly silent buffer extends the run, up to idle_after_; otherwise only its trailing zeros
  // count.
  quiet_run_ = zeros == n ? std::min(quiet_run_ + n, idle_after_) : zeros;
  const bool quiet = quiet_run_ >= idle_after_ && pending_n_ == 0;
  if (quiet) lag_ = 0;  // back to the usual place while nothing sounds
  quiet_.store(quiet, std::memory_order_release);
}

bool SpeakerFeed::idle() {
  if (!quiet_.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // quiet_ dates from the last fill, so an event pushed since then shows only in the queue.
  return size_ == 0;
}

void SpeakerFeed::restart() {
  quiet_.store(false, std::memory_order_relaxed);
  quiet_run_ = 0;
  // Stored last with release, so the fill that sees the request also sees quiet_run_ reset.
  restart_.store(true, std::memory_order_release);
}

}  // namespace pc::sdl
