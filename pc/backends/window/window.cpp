// The window backend: the picture in an SDL2 window, the speaker as audio,
// keys and the window's events (see pc/window.h).
#include "pc/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pc/host_signals.h"
#include "pc/render.h"
#include "scaler.h"
#include "sdl_keys.h"
#include "speaker_feed.h"
#include "x11_guard.h"

namespace pc {

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kAudioRate = 48000;
constexpr Uint16 kAudioSamples = 256;  // 5.3 ms per callback
constexpr std::chrono::milliseconds kShortWait{20};

Clock ns_to_clocks(std::int64_t ns) {
  if (ns <= 0) return 0;
  const auto u = std::uint64_t(ns);
  return (u / 1000000000ull) * kPitHz + (u % 1000000000ull) * kPitHz / 1000000000ull;
}
std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

// Is there a GPU to render with? A render node means one; other video drivers
// than X11 (Wayland, KMS, non-Linux systems) draw through one anyway.
bool hardware_rendering_likely() {
  const char* force = SDL_getenv("KELVAST_VIDEO");
  if (force != nullptr && std::strcmp(force, "renderer") == 0) return true;
  if (force != nullptr && std::strcmp(force, "framebuffer") == 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return true;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (e.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

// Is there a screen to open a window on? SDL would otherwise fall back to an
// invisible off-screen "display".
bool display_likely() {
#ifdef __linux__
  if (SDL_getenv("SDL_VIDEODRIVER") != nullptr) return true;
  const char* x = SDL_getenv("DISPLAY");
  const char* wl = SDL_getenv("WAYLAND_DISPLAY");
  if ((x != nullptr && *x != 0) || (wl != nullptr && *wl != 0)) return true;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (e.path().filename().string().rfind("card", 0) == 0) return true;  // a console with a GPU
  }
  return false;
#else
  return true;
#endif
}

bool invisible_driver() {
  if (SDL_getenv("SDL_VIDEODRIVER") != nullptr) return false;  // asked for by name
  const char* d = SDL_GetCurrentVideoDriver();
  return d != nullptr && (std::strcmp(d, "offscreen") == 0 || std::strcmp(d, "dummy") == 0 ||
                          std::strcmp(d, "evdev") == 0);
}

// Is there anything to play sound on? Without a sound card or a sound server
// the sound library only prints complaints; an explicit driver choice is kept.
bool audio_device_likely() {
  if (SDL_getenv("SDL_AUDIODRIVER") != nullptr) return true;
  std::error_code ec;
  if (std::filesystem::exists("/dev/snd", ec)) return true;
  if (SDL_getenv("PULSE_SERVER") != nullptr) return true;
  if (const char* run = SDL_getenv("XDG_RUNTIME_DIR")) {
    const std::filesystem::path dir(run);
    if (std::filesystem::exists(dir / "pulse" / "native", ec) || std::filesystem::exists(dir / "pipewire-0", ec))
      return true;
  }
  return false;
}

// An OpenGL renderer that turns out to run on the CPU costs far more than
// our own scaling into the window's framebuffer.
bool renderer_is_software(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0) return true;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0 || std::strcmp(info.name, "software") == 0) return true;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get == nullptr) return false;
  const auto* name = reinterpret_cast<const char*>(get(0x1F01));  // GL_RENDERER
  if (name == nullptr) return false;
  return std::strstr(name, "llvmpipe") != nullptr || std::strstr(name, "softpipe") != nullptr ||
         std::strstr(name, "Software") != nullptr || std::strstr(name, "SWR") != nullptr;
}

}  // namespace

struct WindowBackend::Impl {
  SDL_Window* win = nullptr;
  SDL_Renderer* ren = nullptr;
  SDL_Texture* tex = nullptr;  // the picture at its own size
  SDL_Texture* up = nullptr;   // the picture at a whole-number upscale, for sharp drawing
  SDL_Surface* shadow = nullptr;  // 32-bit picture for window surfaces of other formats
  SDL_AudioDeviceID audio = 0;
  bool video_up = false, audio_up = false;
  bool owns_signals = false;  // the host signals are ours (pc/host_signals.h)
  // The device is shut while the speaker has long been silent (its thread
  // would otherwise wake 190 times a second to play zeros) and opened again
  // at the next speaker event.
  bool audio_resting = false;
  std::string audio_problem;  // why there is no sound, when there is none

  sdl::SpeakerFeed feed{kAudioRate};
  // Wall time (steady clock, ns) of virtual time 0; read by the audio thread.
  std::atomic<std::int64_t> epoch_ns{0};
  std::atomic<bool> epoch_set{false};

  sdl::KeyTranslator keys;
  bool fullscreen = false;
  bool hidden = false;
  bool window_lost = false;
  bool full = true;     // redraw everything (new size, new mode, new surface)
  bool exposed = false; // put the whole window again as it is

  RenderHistory history;            // the picture shown, and which rows the last frame changed
  std::vector<std::uint32_t> conv;  // the same in the window surface's pixel format
  std::vector<std::uint8_t> src_dirty, out_dirty;
  std::vector<SDL_Rect> rects;
  int src_w = 0, src_h = 0, surf_w = 0, surf_h = 0;
  Placement place;
  sdl::Scaler scaler;
  int rshift = 16, gshift = 8, bshift = 0;

  std::uint64_t presented = 0, unchanged = 0;

  ~Impl() { shutdown(); }

  void shutdown() {
    if (audio != 0) {
      SDL_CloseAudioDevice(audio);
      audio = 0;
    }
    if (audio_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_up = false;
    if (shadow != nullptr) SDL_FreeSurface(shadow);
    shadow = nullptr;
    if (up != nullptr) SDL_DestroyTexture(up);
    if (tex != nullptr) SDL_DestroyTexture(tex);
    up = tex = nullptr;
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

  // ---- time -------------------------------------------------------------
  // The machine keeps the mapping of virtual time to the wall clock (and
  // re-bases it when the program stalls); the audio thread gets a copy.
  void note_epoch(const Machine& m) {
    const auto t0 = m.wall_time_of(0).time_since_epoch();
    epoch_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(t0).count(), std::memory_order_relaxed);
    epoch_set.store(true, std::memory_order_release);
  }

  // ---- sound ------------------------------------------------------------
  bool open_audio() {
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kAudioSamples;
    want.callback = &Impl::audio_callback;
    want.userdata = this;
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio == 0) return false;
    SDL_PauseAudioDevice(audio, 0);
    return true;
  }

  void rest_audio_if_idle() {
    if (audio == 0 || !feed.idle()) return;  // the common case, without taking the device's lock
    SDL_LockAudioDevice(audio);  // no callback runs: the feed's state holds still
    const bool idle = feed.idle();
    SDL_UnlockAudioDevice(audio);
    if (!idle) return;
    // Events come only from this thread, so none arrives before the close.
    SDL_CloseAudioDevice(audio);
    audio = 0;
    audio_resting = true;
  }

  void wake_audio() {
    audio_resting = false;
    feed.restart();
    if (!open_audio()) audio_problem = std::string("the sound device did not open again: ") + SDL_GetError();
  }

  static void audio_callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Impl*>(user);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    const std::size_t n = std::size_t(std::max(len, 0)) / sizeof(std::int16_t);
    if (!self->epoch_set.load(std::memory_order_acquire)) {
      std::memset(stream, 0, std::size_t(std::max(len, 0)));
      return;
    }
    const Clock now = ns_to_clocks(steady_ns() - self->epoch_ns.load(std::memory_order_relaxed));
    self->feed.fill(out, n, now);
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
            full = true;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            exposed = true;
            break;
          case SDL_WINDOWEVENT_HIDDEN:
          case SDL_WINDOWEVENT_MINIMIZED:
            hidden = true;
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
            hidden = false;
            full = true;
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
        full = true;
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
    full = true;
  }

  // ---- pictures ---------------------------------------------------------
  // Marks the source rows to put again: those the frame changed, or all;
  // converts them to the surface's pixel format.
  bool find_changes(bool all) {
    const std::size_t w = std::size_t(src_w);
    bool any = false;
    for (int y = 0; y < src_h; ++y) {
      const std::uint32_t* row = history.frame.pixels.data() + std::size_t(y) * w;
      const bool changed = all || history.changed[std::size_t(y)] != 0;
      src_dirty[std::size_t(y)] = changed;
      if (!changed) continue;
      any = true;
      if (ren == nullptr) {
        std::uint32_t* c = conv.data() + std::size_t(y) * w;
        if (rshift == 16 && gshift == 8 && bshift == 0) {  // the usual X11 layout
          for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];  // bytes R, G, B, A
            c[x] = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
          }
        } else {
          for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            c[x] = ((p & 0xFFu) << rshift) | (((p >> 8) & 0xFFu) << gshift) | (((p >> 16) & 0xFFu) << bshift);
          }
        }
      }
    }
    return any;
  }

  bool new_source() {
    if (history.frame.width == src_w && history.frame.height == src_h) return false;
    src_w = history.frame.width;
    src_h = history.frame.height;
    const std::size_t n = std::size_t(src_w) * std::size_t(src_h);
    conv.assign(n, 0);
    src_dirty.assign(std::size_t(src_h), 1);
    return true;
  }

  void present_framebuffer() {
    SDL_Surface* s = SDL_GetWindowSurface(win);
    if (s == nullptr || s->w <= 0 || s->h <= 0) {
      full = true;
      return;
    }
    const SDL_PixelFormat* f = s->format;
    const bool direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
    if (s->w != surf_w || s->h != surf_h) {
      surf_w = s->w;
      surf_h = s->h;
      full = true;
      if (shadow != nullptr) SDL_FreeSurface(shadow);
      shadow = direct ? nullptr : SDL_CreateRGBSurfaceWithFormat(0, surf_w, surf_h, 32, SDL_PIXELFORMAT_XRGB8888);
      if (!direct && shadow == nullptr) return;
    }
    SDL_Surface* target = direct ? s : shadow;
    if (target == nullptr) return;
    if (new_source()) full = true;
    if (full) {
      rshift = target->format->Rshift;
      gshift = target->format->Gshift;
      bshift = target->format->Bshift;
      place = place_picture(surf_w, surf_h, src_w, src_h);
      scaler.configure(src_w, src_h, place.w, place.h);
      out_dirty.assign(std::size_t(place.h), 0);
    }
    const bool any = find_changes(full);
    if (!any && !full && !exposed) {
      ++unchanged;
      return;
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) {
      full = true;  // the changes were not put: put everything next time
      return;
    }
    auto* base = static_cast<std::uint8_t*>(target->pixels);
    const std::ptrdiff_t pitch = target->pitch / 4;
    if (full) {
      for (int y = 0; y < surf_h; ++y) std::memset(base + std::ptrdiff_t(y) * target->pitch, 0, std::size_t(surf_w) * 4);
    }
    rects.clear();
    if (any) {
      scaler.dirty_rows(src_dirty.data(), out_dirty.data());
      auto* origin = reinterpret_cast<std::uint32_t*>(base) + std::ptrdiff_t(place.y) * pitch + place.x;
      for (int y = 0; y < place.h;) {
        if (!out_dirty[std::size_t(y)]) {
          ++y;
          continue;
        }
        int y1 = y;
        while (y1 < place.h && out_dirty[std::size_t(y1)]) ++y1;
        scaler.draw_rows(conv.data(), origin, pitch, y, y1);
        rects.push_back(SDL_Rect{place.x, place.y + y, place.w, y1 - y});
        y = y1;
      }
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    const bool whole = full || exposed || rects.size() > 32;
    if (whole) rects.assign(1, SDL_Rect{0, 0, surf_w, surf_h});
    if (!direct) {
      for (SDL_Rect r : rects) {
        SDL_Rect d = r;
        SDL_BlitSurface(shadow, &r, s, &d);
      }
    }
    if (whole) SDL_UpdateWindowSurface(win);
    else SDL_UpdateWindowSurfaceRects(win, rects.data(), int(rects.size()));
    full = exposed = false;
    ++presented;
  }

  void present_renderer() {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(ren, &w, &h) != 0 || w <= 0 || h <= 0) {
      full = true;
      return;
    }
    if (w != surf_w || h != surf_h) {
      surf_w = w;
      surf_h = h;
      full = true;
    }
    if (new_source()) full = true;
    if (full) {
      if (up != nullptr) SDL_DestroyTexture(up);
      if (tex != nullptr && (full_texture_mismatch())) {
        SDL_DestroyTexture(tex);
        tex = nullptr;
      }
      up = nullptr;
      if (tex == nullptr) {
        tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, src_w, src_h);
        if (tex == nullptr) return;
        SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
      }
      place = place_picture(surf_w, surf_h, src_w, src_h);
      if (!place.nearest) {
        // Whole-number upscale first (plain copies), then a linear step to the rectangle.
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(ren, &info);
        const int maxw = info.max_texture_width > 0 ? info.max_texture_width : 4096;
        const int maxh = info.max_texture_height > 0 ? info.max_texture_height : 4096;
        const int kx = std::clamp((place.w + src_w - 1) / src_w, 1, std::max(1, maxw / src_w));
        const int ky = std::clamp((place.h + src_h - 1) / src_h, 1, std::max(1, maxh / src_h));
        up = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, src_w * kx, src_h * ky);
        if (up != nullptr) SDL_SetTextureScaleMode(up, SDL_ScaleModeLinear);
      }
    }
    const bool any = find_changes(full);
    if (!any && !full && !exposed) {
      ++unchanged;
      return;
    }
    SDL_UpdateTexture(tex, nullptr, history.frame.pixels.data(), src_w * 4);
    if (up != nullptr) {
      SDL_SetRenderTarget(ren, up);
      SDL_RenderCopy(ren, tex, nullptr, nullptr);
      SDL_SetRenderTarget(ren, nullptr);
    }
    SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
    SDL_RenderClear(ren);
    const SDL_Rect dst{place.x, place.y, place.w, place.h};
    SDL_RenderCopy(ren, up != nullptr ? up : tex, nullptr, &dst);
    SDL_RenderPresent(ren);
    full = exposed = false;
    ++presented;
  }

  bool full_texture_mismatch() const {
    int tw = 0, th = 0;
    SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
    return tw != src_w || th != src_h;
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
  if (!display_likely()) return fail("cannot open a window: no display (DISPLAY is not set)");
  const char* x = SDL_getenv("DISPLAY");
  const char* wl = SDL_getenv("WAYLAND_DISPLAY");
  // An X display and no Wayland: go straight to X, so that an unreachable
  // display is reported as such rather than after trying every other driver.
  if (x != nullptr && *x != 0 && (wl == nullptr || *wl == 0)) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  auto impl = std::make_unique<Impl>();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::string why = SDL_GetError();
    SDL_Quit();
    if (x != nullptr && *x != 0) why = "cannot reach the display " + std::string(x) + ": " + why;
    return fail("cannot open a window: no display (" + why + ")");
  }
  impl->video_up = true;
  // Host signals through our own handlers rather than SDL's (which turn
  // them all into a quit): the next pump hands them to the machine. Another
  // backend open at the same time keeps them.
  impl->owns_signals = host_signals::install(host_signals::Hooks{}, nullptr);
  if (invisible_driver()) return fail("cannot open a window: no display");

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

  if (hardware_rendering_likely()) {
    impl->ren = SDL_CreateRenderer(impl->win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    const char* force = SDL_getenv("KELVAST_VIDEO");
    const bool forced = force != nullptr && std::strcmp(force, "renderer") == 0;
    if (impl->ren != nullptr && !forced && renderer_is_software(impl->ren)) {
      SDL_DestroyRenderer(impl->ren);
      impl->ren = nullptr;
    }
  }
  SDL_StartTextInput();

  // Sound is optional: with no device the speaker is silent.
  if (!audio_device_likely()) {
    impl->audio_problem = "no sound card or sound server found";
  } else if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    impl->audio_problem = SDL_GetError();
  } else {
    impl->audio_up = true;
    if (!impl->open_audio()) impl->audio_problem = SDL_GetError();
  }
  return std::unique_ptr<WindowBackend>(new WindowBackend(std::move(impl)));
}

void WindowBackend::close() {
  if (impl_) impl_->shutdown();
}

const char* WindowBackend::video_path() const { return impl_->ren != nullptr ? "renderer" : "framebuffer"; }
bool WindowBackend::has_audio() const { return impl_->audio != 0 || impl_->audio_resting; }
const std::string& WindowBackend::audio_problem() const { return impl_->audio_problem; }
std::uint64_t WindowBackend::frames_presented() const { return impl_->presented; }
std::uint64_t WindowBackend::frames_unchanged() const { return impl_->unchanged; }

void WindowBackend::frame(Machine& m) {
  Impl& s = *impl_;
  if (s.win == nullptr) return;
  s.note_epoch(m);
  s.pump(m);
  s.rest_audio_if_idle();
  if (s.window_lost || s.hidden || (SDL_GetWindowFlags(s.win) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) return;
  render_changes(m, s.history);
  const Frame& f = s.history.frame;
  if (f.width <= 0 || f.height <= 0 || f.pixels.size() < std::size_t(f.width) * std::size_t(f.height) ||
      s.history.changed.size() < std::size_t(f.height))
    return;
  if (s.ren != nullptr) s.present_renderer();
  else s.present_framebuffer();
}

void WindowBackend::speaker(Machine& m, const SpeakerEvent& e) {
  Impl& s = *impl_;
  if (s.audio == 0 && !s.audio_resting) return;
  s.note_epoch(m);
  s.feed.push(e);
  if (s.audio_resting) s.wake_audio();
}

void WindowBackend::mode_changed(Machine&) { impl_->full = true; }

void WindowBackend::wait(Machine& m, Clock until) {
  Impl& s = *impl_;
  s.note_epoch(m);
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

}  // namespace pc
