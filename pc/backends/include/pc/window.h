// The window backend: the machine's screen in a desktop window, the speaker
// through the sound card, keys from the window's keyboard. Real time: virtual
// time is kept level with the wall clock by sleeping.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc/machine.h"

namespace pc {

struct WindowOptions {
  std::string title = "Kelvast";
  // The window's class (X11 WM_CLASS, Wayland app id), which desktops match
  // against a desktop entry's StartupWMClass and file name. Empty: SDL's
  // default, the executable's name.
  std::string window_class;
  // Initial client size; 0 picks 960x720, or the largest of 640x480 and
  // 320x240 that fits the desktop when that does not.
  int width = 0;
  int height = 0;
  bool fullscreen = false;
  // For run_on_host (pc/host_run.h): once the program has ended by itself,
  // its last screen stays in the window until a key, a click or closing.
  bool hold_last_screen = false;
};

// The desktop displays the environment names, read in this one place:
// DISPLAY (X11) and WAYLAND_DISPLAY, empty where unset.
struct DisplayNames {
  std::string x11, wayland;
  bool any() const { return !x11.empty() || !wayland.empty(); }
};
DisplayNames display_names();

// Where a src_w x src_h picture goes in a win_w x win_h window: every mode
// fills a 4:3 screen, so the largest centred 4:3 rectangle (letterboxed).
// `nearest` when both axes scale by a whole number (plain pixel copies);
// otherwise the picture is drawn sharp (whole pixels, linear edges).
struct Placement {
  int x = 0, y = 0, w = 0, h = 0;
  bool nearest = false;
};
Placement place_picture(int win_w, int win_h, int src_w, int src_h);

class WindowBackend : public Backend {
 public:
  // Opens the window (and the sound, when there is a device). On failure
  // returns nullptr and a one-line reason in *err.
  static std::unique_ptr<WindowBackend> open(const WindowOptions& options, std::string* err);
  ~WindowBackend() override;
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  bool realtime() const override { return true; }
  void frame(Machine& m) override;
  void speaker(Machine& m, const SpeakerEvent& e) override;
  void mode_changed(Machine& m) override;
  void wait(Machine& m, Clock until) override;

  // After the program has ended: keeps its last screen in the window, the
  // title saying so, until a key is pressed (a modifier alone is not one),
  // a mouse button, or the window is closed; the sound stops. Returns 0, or
  // 128 + the signal when a terminating signal ended the wait (Ctrl+C ends
  // it as a key does).
  int hold_last_screen(Machine& m);

  // Closes the window and the sound now (the destructor does it too).
  void close();

  // For measurements: how the picture reaches the screen ("framebuffer" or
  // "renderer"), frames shown, and frames skipped because nothing changed.
  const char* video_path() const;
  bool has_audio() const;
  // Why there is no sound (empty while there is).
  const std::string& audio_problem() const;
  std::uint64_t frames_presented() const;
  std::uint64_t frames_unchanged() const;

 private:
  struct Impl;
  explicit WindowBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
