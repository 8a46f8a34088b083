// The window's framebuffer path, on SDL's dummy video driver: after every
// step of a session the window holds what scaling the whole rendered picture
// gives, whether the frame came from the mode-13h indices or a render.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/machine.h"
#include "pc/render.h"
#include "present.h"
#include "scaler.h"

namespace {

using pc::Machine;
using pc::VgaState;

class Presenting : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads the hint when the video subsystem starts, so it has to be set before the init
    // call.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    win = SDL_CreateWindow("present", 0, 0, 640, 480, 0);
    ASSERT_NE(win, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    // gtest runs TearDown even when SetUp failed, so the window may still be null. It is destroyed
    // before the video subsystem it belongs to.
    if (win != nullptr) SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // The whole picture rendered and scaled into a black window of the surface's size.
  static std::vector<std::uint32_t> expected(const Machine& m, int w, int h) {
    pc::Frame f;
    pc::render_frame(m, f);
    const pc::Placement p = pc::place_picture(w, h, f.width, f.height);
    pc::sdl::Scaler s;
    // The last argument makes the scaler read the renderer's RGBA words and write 0x00RRGGBB.
    s.configure(f.width, f.height, p.w, p.h, true);
    std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h), 0);
    // Output starts at the picture's top left corner with the window width as the stride, so
    // whatever the picture does not cover stays 0, black.
    s.draw_rows(f.pixels.data(), out.data() + std::size_t(p.y) * std::size_t(w) + std::size_t(p.x), w, 0, p.h);
    return out;
  }
  static std::vector<std::uint32_t> shown(SDL_Surface* s) {
    std::vector<std::uint32_t> out(std::size_t(s->w) * std::size_t(s->h));
    // Row by row, because the surface's pitch can be larger than its width * 4; the copy is
    // packed, so its indices match those of expected().
    for (int y = 0; y < s->h; ++y)
      std::memcpy(out.data() + std::size_t(y) * std::size_t(s->w),
                  static_cast<const std::uint8_t*>(s->pixels) + std::ptrdiff_t(y) * s->pitch, std::size_t(s->w) * 4);
    return out;
  }

  SDL_Window* win = nullptr;
};

// A band of rows through the adapter's block write, as the intro's scroller does.
void write_band(Machine& m, int top, int rows, int shift) {
  std::vector<std::uint8_t> band(std::size_t(rows) * 320);
  // Each value lasts three pixels and wraps at 256; another shift gives different data at the same
  // place in the band.
  for (std::size_t i = 0; i < band.size(); ++i) band[i] = std::uint8_t(i / 3 + std::size_t(shift));
  // The offset has 16 bits, so top must stay below 205 (204 * 320 = 65280) or it wraps to the
  // start of the segment.
  m.write_block(0xA000, std::uint16_t(top * 320), band.data(), band.size());
}

TEST_F(Presenting, TheWindowShowsTheWholePictureScaledAfterEveryStep) {
  SDL_Surface* first = SDL_GetWindowSurface(win);
  ASSERT_NE(first, nullptr);
  if (first->format->BytesPerPixel != 4 || first->format->Rshift != 16 || first->format->Bshift != 0)
    GTEST_SKIP() << "the dummy surface is not 32-bit 0x00RRGGBB";

  // The steps share one machine, so each starts from what the ones before it left and their order
  // matters. The change is a plain function pointer, so its lambdas cannot capture.
  struct Step {
    const char* what;
    void (*change)(Machine&, SDL_Window*);
  };
  const Step steps[] = {
      {"a mode-13h picture",
       [](Machine& m, SDL_Window*) {
         m.int10_set_mode(0x13);
         VgaState& v = m.vga();
         // DAC levels run from 0 to 63. Red repeats after 64 entries and green rises every 4, so
         // no two entries are alike: entry 70 is {6, 17, 40}.
         for (int i = 0; i < 256; ++i) v.dac[std::size_t(i)] = {std::uint8_t(i & 63), std::uint8_t((i >> 2) & 63), 40};
         for (std::size_t o = 0; o < 64000; ++o) v.vram.put(o, std::uint8_t(o * 7 + o / 320));
       }},
      {"a band of rows", [](Machine& m, SDL_Window*) { write_band(m, 14, 34, 1); }},
      {"the band one row lower", [](Machine& m, SDL_Window*) { write_band(m, 15, 34, 2); }},
      {"nothing", [](Machine&, SDL_Window*) {}},
      {"a DAC entry", [](Machine& m, SDL_Window*) { m.vga().dac[5] = {63, 63, 0}; }},
      {"every DAC entry darker",
       [](Machine& m, SDL_Window*) {
         // Stops at 0, where a byte would wrap to 255: 40 becomes 39, 0 stays 0.
         for (auto& e : m.vga().dac)
           for (auto& c : e) c = std::uint8_t(c > 0 ? c - 1 : 0);
       }},
      {"screen off", [](Machine& m, SDL_Window*) { m.vga().seq[1] |= 0x20; }},
      {"a band while the screen is off", [](Machine& m, SDL_Window*) { write_band(m, 100, 10, 3); }},
      {"screen on", [](Machine& m, SDL_Window*) { m.vga().seq[1] &= std::uint8_t(~0x20); }},
      {"screen off again", [](Machine& m, SDL_Window*) { m.vga().seq[1] |= 0x20; }},
      {"screen on again", [](Machine& m, SDL_Window*) { m.vga().seq[1] &= std::uint8_t(~0x20); }},
      {"a window of 800x600 (no whole-number width factor)",
       [](Machine&, SDL_Window* w) { SDL_SetWindowSize(w, 800, 600); }},
      {"a band at 800x600", [](Machine& m, SDL_Window*) { write_band(m, 40, 34, 4); }},
      {"text mode",
       [](Machine& m, SDL_Window* w) {
         SDL_SetWindowSize(w, 640, 480);
         m.int10_set_mode(3);
         for (const char c : std::string("KELVAST")) m.int10_teletype(std::uint8_t(c), 7);
       }},
      {"a text cell", [](Machine& m, SDL_Window*) { m.int10_teletype('!', 7); }},
      {"mode 13h again, cleared", [](Machine& m, SDL_Window*) { m.int10_set_mode(0x13); }},
      {"a band on the cleared picture", [](Machine& m, SDL_Window*) { write_band(m, 0, 200, 5); }},
  };

  Machine m;
  // One presenter serves the whole session, so anything it keeps from one frame is tested by the
  // next step.
  pc::sdl::WindowPresenter presenter(win, nullptr);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(m, win);
    presenter.present(m);
    // Fetched again after each step, since resizing the window invalidates the earlier surface.
    SDL_Surface* s = SDL_GetWindowSurface(win);
    ASSERT_NE(s, nullptr);
    const std::vector<std::uint32_t> want = expected(m, s->w, s->h), got = shown(s);
    ASSERT_EQ(got.size(), want.size());
    std::size_t wrong = 0, first_wrong = 0;
    // The top byte of a surface word carries no colour and is masked off. wrong++ counts each
    // mismatch but yields 0 only at the first, whose index is kept: 650 in a 640-wide window is x
    // 10, y 1.
    for (std::size_t i = 0; i < got.size(); ++i)
      if ((got[i] & 0x00FFFFFFu) != want[i] && wrong++ == 0) first_wrong = i;
    EXPECT_EQ(wrong, 0u) << "first at x " << first_wrong % std::size_t(s->w) << ", y " << first_wrong / std::size_t(s->w);
  }
}

}  // namespace
