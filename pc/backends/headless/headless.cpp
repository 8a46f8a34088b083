// The headless backend and the recording helpers: PNG pictures and WAV sound.
#include "pc/headless.h"

#include <fcntl.h>
#include <png.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "pc/sound.h"

namespace pc {

// The hook gets null unless render_frames is on. The picture it gets lives in scratch_, which the
// next rendered frame reuses, so a hook that keeps it must copy it.
void HeadlessBackend::frame(Machine& m) {
  ++frames_;
  const Frame* f = nullptr;
  if (render_frames) {
    render_frame(m, scratch_);
    f = &scratch_;
  }
  if (on_frame) on_frame(m, f);
}

bool write_png(const std::string& path, const Frame& f) {
  // The pixel count must match the sides exactly, since libpng reads width times height pixels
  // from the buffer.
  if (f.width <= 0 || f.height <= 0 || f.pixels.size() != std::size_t(f.width) * std::size_t(f.height)) return false;
  // Bytes R, G, B, A per pixel, whatever the host's byte order.
  std::vector<std::uint8_t> bytes(f.pixels.size() * 4);
  // Red sits in the low byte: 0xFF0000AA becomes AA 00 00 FF.
  for (std::size_t i = 0; i < f.pixels.size(); ++i) {
    const std::uint32_t p = f.pixels[i];
    bytes[4 * i] = std::uint8_t(p);
    bytes[4 * i + 1] = std::uint8_t(p >> 8);
    bytes[4 * i + 2] = std::uint8_t(p >> 16);
    bytes[4 * i + 3] = std::uint8_t(p >> 24);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(f.width);
  image.height = png_uint_32(f.height);
  image.format = PNG_FORMAT_RGBA;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

namespace {

// Shared by wav_bytes and write_wav, so that the size foretold and the file written use the same
// rate.
int clamped_rate(int sample_rate) { return std::clamp(sample_rate, 8000, 192000); }

}  // namespace

// A 44-byte header, then two bytes a sample: kPitHz ticks at 48000 give 96044.
std::uint64_t wav_bytes(Clock from, Clock to, int sample_rate) {
  if (to < from) return 0;
  const std::uint64_t rate = std::uint64_t(clamped_rate(sample_rate));
  return 44 + 2 * (((to - from) * rate) / kPitHz);
}

bool write_wav(const std::string& path, const std::vector<SpeakerEvent>& events, Clock from, Clock to,
               int sample_rate) {
  // The file is emptied before the range is checked, so a refused range leaves it empty.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write_wav(fd, events, from, to, sample_rate);
  return ::close(fd) == 0 && written;
}

// Needs `events` in time order, as both loops below walk them once with `next`.
bool write_wav(int fd, const std::vector<SpeakerEvent>& events, Clock from, Clock to, int sample_rate) {
  if (to < from || wav_bytes(from, to, sample_rate) > kWavMaxBytes) return false;
  SF_INFO info{};
  info.samplerate = clamped_rate(sample_rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // SF_FALSE keeps sf_close from closing the caller's descriptor.
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) return false;
  const std::uint64_t rate = std::uint64_t(info.samplerate);

  auto synth = std::make_unique<SpeakerSynth>(info.samplerate);
  synth->seek(from);
  // The state in force at `from` comes from the events before it.
  std::size_t next = 0;
  while (next < events.size() && events[next].time <= from) synth->apply(events[next++]);

  // Samples from `from` on; each batch of events is rendered through before
  // the next is handed over, so the synth's queue never fills.
  const std::uint64_t first = (from * rate + kPitHz - 1) / kPitHz;
  // Taken from the duration, not from `to`, so the sample count equals the one in wav_bytes.
  const std::uint64_t end = first + ((to - from) * rate) / kPitHz;
  std::uint64_t s = first;
  constexpr std::size_t kChunk = 4096;
  constexpr int kBatch = 256;
  std::int16_t buffer[kChunk];
  bool ok = true;
  while (ok && s < end) {
    std::uint64_t target = end;
    int handed = 0;
    while (handed < kBatch && next < events.size() && events[next].time < to) {
      synth->apply(events[next]);
      ++handed;
      if (++next == events.size() || events[next].time >= to) break;
      // Render just past the last event handed over: one at kPitHz ticks, at 48000, gives 48001.
      // With a whole batch inside one sample, s + 1 still moves the loop on. When no events remain
      // before `to`, the break above leaves the target at `end`.
      if (handed == kBatch) target = std::max(events[next - 1].time * rate / kPitHz + 1, s + 1);
    }
    target = std::min(target, end);
    while (ok && s < target) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(kChunk, target - s));
      synth->render(buffer, n);
      ok = sf_writef_short(file, buffer, sf_count_t(n)) == sf_count_t(n);
      s += n;
    }
  }
  // Close first, so the file is finished and freed even after a failed write.
  return sf_close(file) == 0 && ok;
}

}  // namespace pc
