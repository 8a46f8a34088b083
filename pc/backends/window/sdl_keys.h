// Window keyboard events to BIOS key words (scan code << 8 | character).
// Keys that type a character wait for SDL's text event, which carries the
// character as the layout gives it; the key-down event supplies the scan code
// of the physical key. Everything else becomes a key word at key-down.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

namespace pc::sdl {

struct KeyAction {
  enum Kind : std::uint8_t { Key, Break, ToggleFullscreen } kind = Key;
  std::uint16_t key = 0;
};

// Up to kMaxActions actions from one event (a text event may carry several characters).
struct KeyActions {
  static constexpr std::size_t kMaxActions = 32;
  KeyAction items[kMaxActions];
  std::size_t count = 0;
  void add(KeyAction::Kind k, std::uint16_t key = 0) {
    if (count < kMaxActions) items[count++] = KeyAction{k, key};
  }
};

// Set 1 scan code of a physical key, 0 when the PC keyboard has none.
std::uint8_t scan_code_of(SDL_Scancode sc);

class KeyTranslator {
 public:
  // Translates one SDL event; events other than key-down and text input give nothing.
  void feed(const SDL_Event& e, KeyActions& out);

 private:
  void key_down(const SDL_KeyboardEvent& k, KeyActions& out);
  void text(const char* utf8, KeyActions& out);

  std::uint8_t text_scan_ = 0;  // scan code for the next typed character
  bool drop_text_ = false;      // the last key-down gave its own key word
};

}  // namespace pc::sdl
