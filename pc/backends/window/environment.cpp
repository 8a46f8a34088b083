// What the host offers a window (see environment.h), and the display names
// of pc/window.h.
#include "environment.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "pc/window.h"

namespace pc {

namespace {

std::string variable(const char* name) {
  const char* v = SDL_getenv(name);
  return v != nullptr ? v : "";
}

// A device file below `dir` whose name begins with `prefix` (/dev/dri's
// render nodes and cards).
bool device_named(const char* dir, const char* prefix) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

DisplayNames display_names() { return DisplayNames{variable("DISPLAY"), variable("WAYLAND_DISPLAY")}; }

namespace sdl {

VideoChoice video_choice() {
  const std::string v = variable("KELVAST_VIDEO");
  if (v == "renderer") return VideoChoice::Renderer;
  if (v == "framebuffer") return VideoChoice::Framebuffer;
  return VideoChoice::Auto;
}

bool hardware_rendering_likely() {
  const VideoChoice choice = video_choice();
  if (choice != VideoChoice::Auto) return choice == VideoChoice::Renderer;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return true;
  return device_named("/dev/dri", "renderD");
}

bool display_likely() {
#ifdef __linux__
  if (SDL_getenv("SDL_VIDEODRIVER") != nullptr) return true;
  if (display_names().any()) return true;
  return device_named("/dev/dri", "card");  // a console with a GPU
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

}  // namespace sdl

}  // namespace pc
