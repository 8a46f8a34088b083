// The floor of the intro's present path in a window: a minimal SDL program
// that does only what a frame of the intro must, 70.086 times a second: takes
// the window's events once, puts a band of 34 picture rows (the scroller's,
// enlarged as the window enlarges 320x200) through the window surface and
// sleeps to the next frame. bench/intro_window.sh runs it beside the intro and
// prints the ratio of their CPU time.
//   present_floor [WIDTHxHEIGHT]   the window's size (default 640x480)
// Runs until the window is closed or a key is pressed.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  int width = 640, height = 480;
  if (argc > 1 && (std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width < 320 || height < 200 ||
                   width > 7680 || height > 4320)) {
    std::fprintf(stderr, "usage: present_floor [WIDTHxHEIGHT] (320x200 to 7680x4320)\n");
    return 2;
  }
  // The window backend's settings: the surface in plain memory (no GL
  // behind it), the compositor left alone, no signal handlers of SDL's.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "present_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* win = SDL_CreateWindow("present floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0);
  if (win == nullptr) {
    std::fprintf(stderr, "present_floor: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  // The machine's frame: 800x449 dots at 25.175 MHz.
  const auto frame = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(800.0 * 449.0 / 25175000.0));
  auto next = std::chrono::steady_clock::now();
  bool running = true;
  std::vector<std::uint32_t> noise;
  for (std::uint32_t n = 0; running; ++n) {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0)
      if (e.type == SDL_QUIT || e.type == SDL_KEYDOWN) running = false;
    SDL_Surface* s = SDL_GetWindowSurface(win);
    if (s != nullptr && s->format->BytesPerPixel == 4) {
      // 34 of 200 picture rows, near the top as the scroller runs, copied
      // from noise made once at a place that moves each frame: every pixel
      // of the band changes, and making it costs no more than a copy.
      const int top = 14 * s->h / 200, rows = 34 * s->h / 200;
      if (noise.size() < std::size_t(2 * s->w)) {
        noise.resize(std::size_t(2 * s->w));
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFFu;
      }
      if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
      for (int y = top; y < top + rows && y < s->h; ++y) {
        auto* p = static_cast<std::uint8_t*>(s->pixels) + std::ptrdiff_t(y) * s->pitch;
        std::memcpy(p, noise.data() + (n * 7 + std::uint32_t(y) * 13) % std::uint32_t(s->w), std::size_t(s->w) * 4);
      }
      if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
      const SDL_Rect band{0, top, s->w, rows};
      SDL_UpdateWindowSurfaceRects(win, &band, 1);
    }
    next += frame;
    std::this_thread::sleep_until(next);
  }
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
