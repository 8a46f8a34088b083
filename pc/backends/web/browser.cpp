#include "pc/browser.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "pc/render.h"
#include "sdl_keys.h"
#include "speaker_feed.h"
#include "web_keys.h"

// The page's side of the backend (web/library_kelvast.js).
extern "C" {
// Draws rows y0 to y1 (exclusive) of the width x height RGBA picture at `pixels`.
void kv_present(const std::uint32_t* pixels, int width, int height, int y0, int y1, double virtual_seconds,
                double frames);
// Hands control to the browser until its next display frame or a key (mode
// 0), or for good (mode 1). With ASYNCIFY the call returns when woken.
void kv_wait(int mode);
// The next input event, 0 when there is none. kind 1: key down (code: the
// key's KeyboardEvent.code, text: the character it types, if one), 2: a tap.
int kv_next_event(int* kind, int* mods, int* repeat, char* code, int code_len, char* text, int text_len);
// Sample rate of the page's sound once the user has started it, else 0.
int kv_audio_rate();
void kv_audio_push(const std::int16_t* samples, int n);
void kv_toggle_fullscreen();
void kv_stopped(double virtual_seconds);
void kv_offer(const char* name, const std::uint8_t* data, int size);
// The speaker sounded for the first time while the page's sound is not on.
void kv_sound_wanted();
}

namespace pc {

namespace {

constexpr std::uint64_t kScanEveryFrames = 35;  // the DOS directory, twice a second

}  // namespace

struct BrowserBackend::Impl {
  BrowserOptions options;
  RenderHistory history;
  int dirty_y0 = -1, dirty_y1 = -1;  // rows changed since the last presentation
  bool stopped = false;
  sdl::KeyTranslator keys;
  std::unique_ptr<sdl::SpeakerFeed> feed;
  std::vector<std::int16_t> samples;
  std::uint64_t frames_seen = 0;
  bool sound_wanted = false;
  double shown_seconds = 0, shown_frames = 0;

  // What a file held at the last look, and what was last offered of it.
  struct Seen {
    std::vector<std::uint8_t> bytes;
    std::int64_t mtime_ns = 0;
  };
  std::map<std::string, Seen> seen, offered;

  // Takes the page's input events in; true when any was input for the machine.
  bool pump(Machine& m) {
    bool input = false;
    int kind = 0, mods = 0, repeat = 0;
    char code[32], text[16];
    while (kv_next_event(&kind, &mods, &repeat, code, sizeof code, text, sizeof text) != 0) {
      if (kind == 2) {
        if (options.tap_is_key) {
          m.press(key_word(scan::Space, ' '));
          input = true;
        }
        continue;
      }
      if (kind != 1) continue;
      sdl::KeyActions acts;
      web::translate(keys, code, mods, repeat != 0, text, acts);
      for (std::size_t i = 0; i < acts.count; ++i) m.press(acts.keys[i]);
      if (acts.toggle_fullscreen) kv_toggle_fullscreen();
      input = input || acts.count > 0;
    }
    return input;
  }

  // Hands the rows changed since the last time to the page's canvas.
  void present() {
    const Frame& f = history.frame;
    if (dirty_y0 < 0 || f.width <= 0 || f.height <= 0) return;
    kv_present(f.pixels.data(), f.width, f.height, dirty_y0, dirty_y1, shown_seconds, shown_frames);
    dirty_y0 = dirty_y1 = -1;
  }

  // Renders the stream up to the virtual time of this moment and hands it to
  // the page's worklet, which plays it a little behind.
  void feed_sound(const Machine& m) {
    const int rate = kv_audio_rate();
    if (rate <= 0) return;
    if (!feed) {
      feed = std::make_unique<sdl::SpeakerFeed>(rate, 0);
      feed->push(m.speaker());
    }
    const auto since = std::chrono::steady_clock::now() - m.wall_time_of(0);
    const Clock now = sdl::clocks_of_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    std::size_t n = sdl::samples_until(feed->position(), now, rate);
    // Far behind (the start, a pause): the feed jumps to now; play on from there.
    n = std::min<std::size_t>(n, std::size_t(rate / 10));
    if (n == 0) return;
    samples.resize(n);
    feed->fill(samples.data(), n, now);
    kv_audio_push(samples.data(), int(n));
  }

  void scan_files(bool at_end) {
    std::error_code ec;
    std::map<std::string, Seen> now;
    for (const auto& e : std::filesystem::directory_iterator(options.dos_directory, ec)) {
      std::error_code fec;
      if (!e.is_regular_file(fec)) continue;
      struct stat st{};
      if (::stat(e.path().c_str(), &st) != 0) continue;
      std::ifstream in(e.path(), std::ios::binary);
      Seen s;
      s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      s.mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      now.emplace(e.path().filename().string(), std::move(s));
    }
    // A file is offered once it has stayed the same from one look to the
    // next (or the program has ended): a scratch file of a save in progress
    // is renamed or gone by then.
    for (const auto& [name, s] : now) {
      auto before = seen.find(name);
      const bool settled = at_end || (before != seen.end() && before->second.bytes == s.bytes &&
                                      before->second.mtime_ns == s.mtime_ns);
      auto off = offered.find(name);
      const bool new_content = off == offered.end() || off->second.bytes != s.bytes || off->second.mtime_ns != s.mtime_ns;
      if (settled && new_content) {
        kv_offer(name.c_str(), s.bytes.data(), int(s.bytes.size()));
        offered[name] = s;
      }
    }
    seen = std::move(now);
  }
};

BrowserBackend::BrowserBackend(BrowserOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  ::mkdir(impl_->options.dos_directory.c_str(), 0755);
}

BrowserBackend::~BrowserBackend() = default;

void BrowserBackend::frame(Machine& m) {
  Impl& s = *impl_;
  if (s.stopped) return;
  s.pump(m);
  if (render_changes(m, s.history)) {
    const int h = s.history.frame.height;
    int y0 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
      if (s.history.changed[std::size_t(y)] == 0) continue;
      if (y0 < 0) y0 = y;
      y1 = y + 1;
    }
    if (y0 >= 0) {
      s.dirty_y0 = s.dirty_y0 < 0 ? y0 : std::min(s.dirty_y0, y0);
      s.dirty_y1 = std::max(s.dirty_y1, y1);
    }
  }
  s.shown_seconds = double(m.now()) / kPitHz;
  s.shown_frames = double(m.frame_number());
  if (++s.frames_seen % kScanEveryFrames == 0) s.scan_files(false);
  if (s.options.stop_at != 0 && m.now() >= s.options.stop_at && !s.stopped) {
    // The test hook: show this very frame and stay on it (from the
    // machine's next wait on, see wait: a frame never waits).
    s.stopped = true;
    if (s.dirty_y0 < 0) s.dirty_y0 = 0, s.dirty_y1 = s.history.frame.height;
    s.present();
    kv_stopped(double(m.now()) / kPitHz);
  }
}

void BrowserBackend::speaker(Machine&, const SpeakerEvent& e) {
  Impl& s = *impl_;
  if (s.feed) s.feed->push(e);
  else if (e.on && !s.sound_wanted) {
    s.sound_wanted = true;
    kv_sound_wanted();
  }
}

// Whatever `until` is, the machine sleeps to the page's next display frame
// (or key): if that is still early, the machine's clock waits again.
void BrowserBackend::wait(Machine& m, Clock) {
  Impl& s = *impl_;
  if (s.stopped)
    for (;;) kv_wait(1);
  if (s.pump(m)) return;
  // Caught up with the wall clock: what the display shows next is the last
  // frame begun, and the sound up to this moment.
  s.present();
  s.feed_sound(m);
  kv_wait(0);
  s.pump(m);
}

void BrowserBackend::finish(Machine& m) {
  Impl& s = *impl_;
  if (s.stopped)
    for (;;) kv_wait(1);
  render_changes(m, s.history);
  s.dirty_y0 = 0;
  s.dirty_y1 = s.history.frame.height;
  s.present();
  s.scan_files(true);
}

}  // namespace pc
