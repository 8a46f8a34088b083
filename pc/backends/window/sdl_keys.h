// Window keyboard events to key events (BIOS key words, scan code << 8 |
// character, and Ctrl+Break).
// Keys that type a character wait for SDL's text event, which carries the
// character as the layout gives it; the key-down event supplies the scan code
// of the physical key. Everything else becomes a key word at key-down.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "pc/program.h"

namespace pc::sdl {

// What one event gives: up to kMaxKeys key events (a text event may carry
// several characters), or the window's own Alt+Enter.
struct KeyActions {
  static constexpr std::size_t kMaxKeys = 32;
  KeyEvent keys[kMaxKeys];
  std::size_t count = 0;
  bool toggle_fullscreen = false;
  void add(KeyEvent key) {
    if (count < kMaxKeys) keys[count++] = key;
  }
};

// Whether an event ends the wait on the program's last screen once it has
// ended: a key pressed (not held down, not a modifier or lock alone), a mouse
// button, or the window closed.
bool ends_hold(const SDL_Event& e);

// Set 1 scan code of a physical key, 0 when the PC keyboard has none.
std::uint8_t scan_code_of(SDL_Scancode sc);

class KeyTranslator {
 public:
  // Translates one SDL event; events other than key-down and text input give nothing.
  void feed(const SDL_Event& e, KeyActions& out);
  // The two events themselves: a key pressed (`repeat`: held down), and
  // the text it typed as the layout gives it (UTF-8).
  void key_down(SDL_Scancode sc, Uint16 mod, bool repeat, KeyActions& out);
  void text(const char* utf8, KeyActions& out);

 private:
  std::uint8_t text_scan_ = 0;  // scan code for the next typed character
  bool drop_text_ = false;      // the last key-down gave its own key word
};

}  // namespace pc::sdl
