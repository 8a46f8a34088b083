// The window backend: opening the SDL2 window, its events and keys, and the
// frame and wait of the machine (see pc/window.h). The probes of the host
// are in environment.cpp, the sound in audio.cpp, the two ways of putting
// the picture in present.cpp.
#include "pc/window.h"

#include <SDL.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "audio.h"
#include "environment.h"
#include "pc/host_signals.h"
#include "present.h"
#include "sdl_keys.h"
#include "x11_guard.h"

namespace pc {

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kShortWait{20};

// The host's signals while the last screen is held: an interrupt ends the
// wait as a key does, a terminating signal with its power-off code.
struct HoldInput final : HostInput {
  bool ended = false;
  int code = 0;
  void press(KeyEvent) override { ended = true; }
  void power_off(int c) override {
    ended = true;
    code = c;
  }
};

}  // namespace

struct WindowBackend::Impl {
  SDL_Window* win = nullptr;
  SDL_Renderer* ren = nullptr;
  bool video_up = false;
  bool owns_signals = false;  // the host signals are ours (pc/host_signals.h)
  std::optional<sdl::WindowPresenter> picture;  // once the window (and renderer) are there
  sdl::SpeakerAudio audio;

  sdl::KeyTranslator keys;
  bool fullscreen = false;
  bool hidden = false;
  bool window_lost = false;

  ~Impl() { shutdown(); }

  void shutdown() {
    audio.close();
    picture.reset();
    if (ren != nullptr) SDL_DestroyRenderer(ren);
    ren = nullptr;
    if (win != nullptr) SDL_DestroyWindow(win);
    win = nullptr;
    sdl::settle_x11();
    if (video_up) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_Quit();
      if (owns_signals) host_signals::uninstall();
      owns_signals = false;
      sdl::unwatch_x11_window();
    }
    video_up = false;
  }

  void redraw_all() {
    if (picture) picture->full = true;
  }

  // ---- input ------------------------------------------------------------
  // Handles one event; true when it was input for the machine.
  bool handle(Machine& m, const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        m.power_off(0);
        return true;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            m.power_off(0);
            return true;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
            redraw_all();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            if (picture) picture->exposed = true;
            break;
          case SDL_WINDOWEVENT_HIDDEN:
          case SDL_WINDOWEVENT_MINIMIZED:
            hidden = true;
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
            hidden = false;
            redraw_all();
            break;
          default:
            break;
        }
        return false;
      case SDL_SYSWMEVENT:
        sdl::note_x11_event(e);
        return false;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        redraw_all();
        return false;
      case SDL_KEYDOWN:
      case SDL_TEXTINPUT: {
        sdl::KeyActions acts;
        keys.feed(e, acts);
        for (std::size_t i = 0; i < acts.count; ++i) m.press(acts.keys[i]);
        if (acts.toggle_fullscreen) toggle_fullscreen();
        return acts.count > 0;
      }
      default:
        return false;
    }
  }

  bool pump(Machine& m) {
    bool input = false;
    host_signals::drain();
    MachineInput in(m);
    input |= host_signals::hand_on(in);
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) input |= handle(m, e);
    if (sdl::x11_window_lost() && !window_lost) {
      // Destroyed by another client: the session ends as with an error.
      window_lost = true;
      std::fprintf(stderr, "%s: the window was destroyed by another program\n", program_invocation_short_name);
      m.power_off(1);
      input = true;
    }
    return input;
  }

  void toggle_fullscreen() {
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(win, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
    redraw_all();
  }

};

WindowBackend::WindowBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WindowBackend::~WindowBackend() = default;

std::unique_ptr<WindowBackend> WindowBackend::open(const WindowOptions& options, std::string* err) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<WindowBackend> {
    if (err != nullptr) *err = why;
    return nullptr;
  };
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!options.window_class.empty()) {
    // SDL 2.26 takes the class from these variables only; later versions
    // read the app id hint.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", options.window_class.c_str(), 1);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.window_class.c_str(), 1);
    SDL_SetHint("SDL_APP_ID", options.window_class.c_str());
  }
  if (!sdl::display_likely()) return fail("cannot open a window: no display (DISPLAY is not set)");
  const DisplayNames displays = display_names();
  // An X display and no Wayland: go straight to X, so that an unreachable
  // display is reported as such rather than after trying every other driver.
  if (!displays.x11.empty() && displays.wayland.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  auto impl = std::make_unique<Impl>();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::string why = SDL_GetError();
    SDL_Quit();
    if (!displays.x11.empty()) why = "cannot reach the display " + displays.x11 + ": " + why;
    return fail("cannot open a window: no display (" + why + ")");
  }
  impl->video_up = true;
  // Host signals through our own handlers rather than SDL's (which turn
  // them all into a quit): the next pump hands them to the machine. Another
  // backend open at the same time keeps them.
  impl->owns_signals = host_signals::install(host_signals::Hooks{}, nullptr);
  if (sdl::invisible_driver()) return fail("cannot open a window: no display");

  int w = options.width, h = options.height;
  if (w <= 0 || h <= 0) {
    w = 960, h = 720;
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0 && r.h > 0) {
      for (int n = 3; n >= 1; --n) {
        w = 320 * n, h = 240 * n;
        if (w <= r.w && h + 40 <= r.h) break;  // room for the title bar
      }
    }
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  impl->win = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (impl->win == nullptr) return fail(std::string("cannot open a window: ") + SDL_GetError());
  impl->fullscreen = options.fullscreen;
  if (impl->fullscreen) SDL_ShowCursor(SDL_DISABLE);
  sdl::watch_x11_window(impl->win);

  if (sdl::hardware_rendering_likely()) {
    impl->ren = SDL_CreateRenderer(impl->win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    const bool forced = sdl::video_choice() == sdl::VideoChoice::Renderer;
    if (impl->ren != nullptr && !forced && sdl::renderer_is_software(impl->ren)) {
      SDL_DestroyRenderer(impl->ren);
      impl->ren = nullptr;
    }
  }
  impl->picture.emplace(impl->win, impl->ren);
  SDL_StartTextInput();

  // Sound is optional: with no device the speaker is silent.
  impl->audio.open();
  return std::unique_ptr<WindowBackend>(new WindowBackend(std::move(impl)));
}

void WindowBackend::close() {
  if (impl_) impl_->shutdown();
}

const char* WindowBackend::video_path() const { return impl_->ren != nullptr ? "renderer" : "framebuffer"; }
bool WindowBackend::has_audio() const { return impl_->audio.on(); }
const std::string& WindowBackend::audio_problem() const { return impl_->audio.problem(); }
std::uint64_t WindowBackend::frames_presented() const { return impl_->picture ? impl_->picture->presented() : 0; }
std::uint64_t WindowBackend::frames_unchanged() const { return impl_->picture ? impl_->picture->unchanged() : 0; }

void WindowBackend::frame(Machine& m) {
  Impl& s = *impl_;
  if (s.win == nullptr) return;
  s.audio.note_epoch(m);
  s.pump(m);
  s.audio.rest_if_idle();
  if (s.window_lost || s.hidden || (SDL_GetWindowFlags(s.win) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) return;
  s.picture->present(m);
}

void WindowBackend::speaker(Machine& m, const SpeakerEvent& e) {
  Impl& s = *impl_;
  if (!s.audio.on()) return;
  s.audio.note_epoch(m);
  s.audio.push(e);
}

void WindowBackend::mode_changed(Machine&) { impl_->redraw_all(); }

void WindowBackend::wait(Machine& m, Clock until) {
  Impl& s = *impl_;
  s.audio.note_epoch(m);
  const Steady::time_point target = m.wall_time_of(until);
  // Every frame (70 a second) takes the host's events in, so a wait shorter
  // than a frame or two only sleeps: input waits at most that long, and the
  // event queue is not polled again and again within one frame.
  if (s.win == nullptr || target - Steady::now() < kShortWait) {
    std::this_thread::sleep_until(target);
    return;
  }
  if (s.pump(m)) return;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(target - Steady::now()).count();
    if (left <= 0) return;
    if (left < 2000) {  // under 2 ms: too fine for the event wait's milliseconds
      std::this_thread::sleep_until(target);
      return;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, int(left / 1000) - 1) != 0) {
      bool input = s.handle(m, e);
      input |= s.pump(m);
      if (input) return;
    }
  }
}

int WindowBackend::hold_last_screen(Machine& m) {
  Impl& s = *impl_;
  if (s.win == nullptr || s.window_lost) return 0;
  s.audio.close();  // the program's sound ends with it
  const std::string title = SDL_GetWindowTitle(s.win);
  SDL_SetWindowTitle(s.win, (title + " - press a key to close").c_str());
  s.redraw_all();
  for (;;) {
    host_signals::drain();
    HoldInput signals;
    host_signals::hand_on(signals);
    if (signals.ended) return signals.code;
    if (sdl::x11_window_lost()) return 0;  // nothing left to show
    const bool shown = !s.hidden && (SDL_GetWindowFlags(s.win) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
    if (shown && (s.picture->full || s.picture->exposed)) s.picture->present(m);
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100) == 0) continue;  // a signal is seen within 100 ms
    do {
      if (sdl::ends_hold(e)) return 0;
      // The keys go nowhere now; the window's own events keep the picture.
      if (e.type != SDL_KEYDOWN && e.type != SDL_TEXTINPUT) s.handle(m, e);
    } while (SDL_PollEvent(&e) != 0);
  }
}

}  // namespace pc
