// The headless backend: nothing is shown or heard while the program runs, as
// fast as the code goes; frames and sound are recorded on request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/render.h"

namespace pc {

class HeadlessBackend : public Backend {
 public:
  // Called at the start of every retrace when set (for recording); the frame
  // is rendered first only when render_frames is on.
  std::function<void(Machine&, const Frame*)> on_frame;
  bool render_frames = false;

  void frame(Machine& m) override;
  std::uint64_t frames() const { return frames_; }

 private:
  std::uint64_t frames_ = 0;
  Frame scratch_;
};

// PNG of a frame; false on failure.
bool write_png(const std::string& path, const Frame& f);

// The speaker between `from` and `to` rendered as 16-bit mono WAV.
bool write_wav(const std::string& path, const std::vector<SpeakerEvent>& events, Clock from, Clock to,
               int sample_rate = 48000);
// The same written to `fd` (a regular file at its start; left open).
bool write_wav(int fd, const std::vector<SpeakerEvent>& events, Clock from, Clock to, int sample_rate = 48000);

// The size of that WAV file. Its sizes are 32-bit: a file over kWavMaxBytes
// (at 48 kHz about 44739 s) cannot be written, and write_wav refuses it.
std::uint64_t wav_bytes(Clock from, Clock to, int sample_rate = 48000);
constexpr std::uint64_t kWavMaxBytes = 0xFFFFFFFFu;

}  // namespace pc
