// The speaker through the sound card (see audio.h).
#include "audio.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "environment.h"

namespace pc::sdl {

namespace {

constexpr Uint16 kSamples = 256;  // 5.3 ms per callback

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void SpeakerAudio::open() {
  if (!audio_device_likely()) {
    problem_ = "no sound card or sound server found";
  } else if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    problem_ = SDL_GetError();
  } else {
    up_ = true;
    if (!open_device()) problem_ = SDL_GetError();
  }
}

void SpeakerAudio::close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (up_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  up_ = false;
}

bool SpeakerAudio::open_device() {
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kSamples;
  want.callback = &SpeakerAudio::callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) return false;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SpeakerAudio::note_epoch(const Machine& m) {
  const auto t0 = m.wall_time_of(0).time_since_epoch();
  epoch_ns_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(t0).count(), std::memory_order_relaxed);
  epoch_set_.store(true, std::memory_order_release);
}

void SpeakerAudio::push(const SpeakerEvent& e) {
  if (!on()) return;
  feed_.push(e);
  if (!resting_) return;
  resting_ = false;
  feed_.restart();
  if (!open_device()) problem_ = std::string("the sound device did not open again: ") + SDL_GetError();
}

void SpeakerAudio::rest_if_idle() {
  if (device_ == 0 || !feed_.idle()) return;  // the common case, without taking the device's lock
  SDL_LockAudioDevice(device_);  // no callback runs: the feed's state holds still
  const bool idle = feed_.idle();
  SDL_UnlockAudioDevice(device_);
  if (!idle) return;
  // Events come only from this thread, so none arrives before the close.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  resting_ = true;
}

void SpeakerAudio::callback(void* user, Uint8* stream, int len) {
  auto* self = static_cast<SpeakerAudio*>(user);
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  const std::size_t n = std::size_t(std::max(len, 0)) / sizeof(std::int16_t);
  if (!self->epoch_set_.load(std::memory_order_acquire)) {
    std::memset(stream, 0, std::size_t(std::max(len, 0)));
    return;
  }
  const Clock now = clocks_of_ns(steady_ns() - self->epoch_ns_.load(std::memory_order_relaxed));
  self->feed_.fill(out, n, now);
}

}  // namespace pc::sdl
