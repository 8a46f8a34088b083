// The speaker through the sound card: the device opened with the window when
// there is one, shut while the speaker has long been silent (its thread would
// otherwise wake 190 times a second to play zeros) and opened again at the
// next speaker event. The audio thread renders the stream through a
// SpeakerFeed at the virtual time of its moment of the wall clock.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "pc/machine.h"
#include "speaker_feed.h"

namespace pc::sdl {

class SpeakerAudio {
 public:
  static constexpr int kRate = 48000;

  SpeakerAudio() = default;
  ~SpeakerAudio() { close(); }
  SpeakerAudio(const SpeakerAudio&) = delete;
  SpeakerAudio& operator=(const SpeakerAudio&) = delete;

  // Opens the sound; without a device the speaker is silent and problem()
  // says why.
  void open();
  void close();
  bool on() const { return device_ != 0 || resting_; }
  const std::string& problem() const { return problem_; }

  // The machine keeps the mapping of virtual time to the wall clock (and
  // re-bases it when the program stalls); the audio thread gets a copy.
  void note_epoch(const Machine& m);
  // A speaker change: to the feed, waking a resting device.
  void push(const SpeakerEvent& e);
  // Shuts the device while the feed has long been silent.
  void rest_if_idle();

 private:
  bool open_device();
  static void callback(void* user, Uint8* stream, int len);

  SDL_AudioDeviceID device_ = 0;
  bool up_ = false;       // the audio subsystem is initialised
  bool resting_ = false;  // shut while silent; opened again at the next event
  std::string problem_;   // why there is no sound, when there is none
  SpeakerFeed feed_{kRate};
  // Wall time (steady clock, ns) of virtual time 0; read by the audio thread.
  std::atomic<std::int64_t> epoch_ns_{0};
  std::atomic<bool> epoch_set_{false};
};

}  // namespace pc::sdl
