// Window keyboard events to key events (see sdl_keys.h).
#include "sdl_keys.h"

#include <cstring>
#include <string_view>

#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/utf8.h"

namespace pc::sdl {

// Keyboard events take one of two paths to a key word. key_down either answers at once with a
// complete word, or leaves the key's scan code in text_scan_ for text() to join with each event's
// first usable character. drop_text_ links the two: it makes text() swallow the text of a key
// already answered. Events must therefore be fed in the order SDL delivers them, a key-down before
// its text. scan_code_of supplies the scan code on both paths, while ends_hold stands apart and
// touches no state.
std::uint8_t scan_code_of(SDL_Scancode sc) {
  // SDL scan codes are USB usage numbers: letters A-Z from 4, digits 1-0 from 30.
  static constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // The table follows SDL's alphabetical order, not the keyboard's rows: C is index 2 and gives
  // 0x2E.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return kLetters[sc - SDL_SCANCODE_A];
  // SDL puts 0 after 9, as the PC's scan codes do, so key 0 gives 0x02 + 9 = 0x0B.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return std::uint8_t(0x02 + (sc - SDL_SCANCODE_1));
  // The run stops at F10; F11 and F12 do not continue it and have their own cases below.
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return std::uint8_t(scan::F1 + (sc - SDL_SCANCODE_F1));
  switch (sc) {
    case SDL_SCANCODE_RETURN: return scan::Enter;
    case SDL_SCANCODE_ESCAPE: return scan::Esc;
    case SDL_SCANCODE_BACKSPACE: return scan::Backspace;
    case SDL_SCANCODE_TAB: return scan::Tab;
    case SDL_SCANCODE_SPACE: return scan::Space;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_INSERT: return scan::Insert;
    case SDL_SCANCODE_HOME: return scan::Home;
    case SDL_SCANCODE_PAGEUP: return scan::PageUp;
    case SDL_SCANCODE_DELETE: return scan::Delete;
    case SDL_SCANCODE_END: return scan::End;
    case SDL_SCANCODE_PAGEDOWN: return scan::PageDown;
    case SDL_SCANCODE_RIGHT: return scan::Right;
    case SDL_SCANCODE_LEFT: return scan::Left;
    case SDL_SCANCODE_DOWN: return scan::Down;
    case SDL_SCANCODE_UP: return scan::Up;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_ENTER: return scan::Enter;
    // Keypad digits give the code of the navigation key printed on them, whatever Num Lock says;
    // key_down decides which of the two is meant.
    case SDL_SCANCODE_KP_1: return scan::End;
    case SDL_SCANCODE_KP_2: return scan::Down;
    case SDL_SCANCODE_KP_3: return scan::PageDown;
    case SDL_SCANCODE_KP_4: return scan::Left;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return scan::Right;
    case SDL_SCANCODE_KP_7: return scan::Home;
    case SDL_SCANCODE_KP_8: return scan::Up;
    case SDL_SCANCODE_KP_9: return scan::PageUp;
    case SDL_SCANCODE_KP_0: return scan::Insert;
    case SDL_SCANCODE_KP_PERIOD: return scan::Delete;
    default: return 0;
  }
}

namespace {

bool is_modifier(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_CAPSLOCK: case SDL_SCANCODE_NUMLOCKCLEAR: case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_MODE: case SDL_SCANCODE_APPLICATION:
      return true;
    default:
      return false;
  }
}

bool is_keypad_digit(SDL_Scancode sc) {
  // SDL numbers the keypad 1 to 9 and then 0, so this range covers all ten digits.
  return (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_0) || sc == SDL_SCANCODE_KP_PERIOD;
}

// The navigation keys' words with Ctrl held (the ones the standard BIOS knows).
std::uint16_t ctrl_navigation(std::uint8_t s) {
  // Up, Down, Insert and Delete take the default, the same word as without Ctrl.
  switch (s) {
    case scan::Home: return 0x7700;
    case scan::End: return 0x7500;
    case scan::PageUp: return 0x8400;
    case scan::PageDown: return 0x7600;
    case scan::Left: return 0x7300;
    case scan::Right: return 0x7400;
    default: return key_word(s, 0);
  }
}

}  // namespace

bool ends_hold(const SDL_Event& e) {
  switch (e.type) {
    // The repeat test keeps a key still held from the program's last moments from closing the
    // screen at once.
    case SDL_KEYDOWN: return e.key.repeat == 0 && !is_modifier(e.key.keysym.scancode);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_QUIT: return true;
    case SDL_WINDOWEVENT: return e.window.event == SDL_WINDOWEVENT_CLOSE;
    default: return false;
  }
}

void KeyTranslator::feed(const SDL_Event& e, KeyActions& out) {
  if (e.type == SDL_KEYDOWN) key_down(e.key.keysym.scancode, e.key.keysym.mod, e.key.repeat != 0, out);
  else if (e.type == SDL_TEXTINPUT) text(e.text.text, out);
}

// The first matching case wins, so the order of the tests matters: special combinations come
// before plain keys, and what is left at the end waits for its text.
void KeyTranslator::key_down(SDL_Scancode sc, Uint16 mod, bool repeat, KeyActions& out) {
  // Returning before any state changes means a modifier pressed between a key and its text does
  // not disturb the pair.
  if (is_modifier(sc)) return;  // Shift, Ctrl, Alt and the locks alone give nothing
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  // Right Alt is AltGr on many layouts (and Ctrl+Alt is AltGr elsewhere):
  // those combinations type characters, so only left Alt alone makes Alt keys.
  const bool alt = (mod & KMOD_LALT) != 0 && !ctrl;
  // Counts right Alt too: it serves Alt+Enter and keeps AltGr combinations out of the Ctrl branch
  // below.
  const bool any_alt = (mod & KMOD_ALT) != 0;
  const std::uint8_t s = scan_code_of(sc);

  auto give = [&](std::uint16_t word) {
    out.add(word);
    drop_text_ = true;
  };
  // Even a key without a word must drop its text, or the character would arrive as if typed.
  auto nothing = [&] { drop_text_ = true; };

  // Held down, these act once: a held Alt+Enter must not flicker between
  // window and full screen.
  if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && any_alt) {
    if (!repeat) out.toggle_fullscreen = true;
    drop_text_ = true;
    return;
  }
  // Must come before the Ctrl+letter branch, which would turn Ctrl+C into the plain word 0x2E03.
  if (ctrl && (sc == SDL_SCANCODE_PAUSE || sc == SDL_SCANCODE_SCROLLLOCK || sc == SDL_SCANCODE_C)) {
    if (!repeat) out.add(KeyEvent::ctrl_break());
    drop_text_ = true;
    return;
  }
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
    const int i = sc - SDL_SCANCODE_F1;
    // With several modifiers held, Alt goes before Ctrl and Ctrl before Shift; Ctrl+F3 gives 0x5E
    // + 2 = 0x60 with character 0.
    const int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : scan::F1;
    return give(key_word(std::uint8_t(base + i), 0));
  }
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return give(key_word(scan::Esc, 0x1B));
    case SDL_SCANCODE_BACKSPACE: return give(key_word(scan::Backspace, ctrl ? 0x7F : 0x08));
    case SDL_SCANCODE_TAB: return give(key_word(scan::Tab, shift ? 0x00 : 0x09));
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return give(key_word(scan::Enter, ctrl ? 0x0A : 0x0D));
    case SDL_SCANCODE_HOME: case SDL_SCANCODE_END: case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_UP: case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_INSERT: case SDL_SCANCODE_DELETE:
      return give(ctrl ? ctrl_navigation(s) : key_word(s, 0));
    default: break;
  }
  if (is_keypad_digit(sc)) {
    if ((mod & KMOD_NUM) && !ctrl && !alt) {  // Num Lock on: the digit comes as text
      // The typed digit keeps this key's navigation scan code, so keypad 7 arrives as the
      // character 7 with the scan code of Home.
      text_scan_ = s;
      drop_text_ = false;
      return;
    }
    if (sc == SDL_SCANCODE_KP_5) return nothing();  // no word for the centre key
    return give(ctrl ? ctrl_navigation(s) : key_word(s, 0));
  }
  // F11 and F12 have scan codes but give no key word here.
  if (s == 0 || sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12) return nothing();

  const bool letter = sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z;
  const bool digit = sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0;
  if (alt) {
    if (letter) return give(key_word(s, 0));
    // Alt+1 gives 0x7800 and Alt+0, last in SDL's order, 0x8100; minus and equals carry the run
    // on.
    if (digit) return give(key_word(std::uint8_t(0x78 + (sc - SDL_SCANCODE_1)), 0));
    if (sc == SDL_SCANCODE_MINUS) return give(0x8200);
    if (sc == SDL_SCANCODE_EQUALS) return give(0x8300);
    if (sc == SDL_SCANCODE_SPACE) return give(0x3920);
    return nothing();
  }
  // Ctrl together with either Alt counts as AltGr and falls through to wait for the character.
  if (ctrl && !any_alt) {
    // Letters become control characters 1 to 26: Ctrl+A is 0x1E01, Ctrl+Z 0x2C1A.
    if (letter) return give(key_word(s, std::uint8_t(1 + (sc - SDL_SCANCODE_A))));
    switch (sc) {
      // The low bytes here are ASCII control codes too, such as 0x1B (ESC) for the left bracket.
      case SDL_SCANCODE_LEFTBRACKET: return give(0x1A1B);
      case SDL_SCANCODE_RIGHTBRACKET: return give(0x1B1D);
      case SDL_SCANCODE_BACKSLASH: return give(0x2B1C);
      case SDL_SCANCODE_MINUS: return give(0x0C1F);
      case SDL_SCANCODE_2: return give(0x0300);
      case SDL_SCANCODE_6: return give(0x071E);
      case SDL_SCANCODE_SPACE: return give(0x3920);
      default: return nothing();
    }
  }
  // A key that types: the character follows in a text event.
  text_scan_ = s;
  // Clears a flag left by an earlier key that never produced text, which would otherwise swallow
  // this character.
  drop_text_ = false;
}

void KeyTranslator::text(const char* utf8, KeyActions& out) {
  if (utf8 == nullptr) return;
  // The flag covers one whole text event, however many characters it holds, and is then spent.
  if (drop_text_) {  // the text of a key that already gave its own word (Alt+letter)
    drop_text_ = false;
    text_scan_ = 0;
    return;
  }
  for (std::string_view rest(utf8, std::strlen(utf8)); !rest.empty();) {
    const Utf8Char c = decode_utf8(rest);
    // The loop ends only if each decoded character, malformed ones included, has a length of at
    // least 1.
    rest.remove_prefix(c.length);
    // Skipped characters leave text_scan_ alone, so the first one that does give a word still gets
    // the scan code.
    if (!c.ok() || c.cp < 0x20 || c.cp == 0x7F) continue;
    const int b = unicode_to_cp437(c.cp);
    if (b < 0) continue;  // no such character on the PC
    out.add(key_word(text_scan_, std::uint8_t(b)));
    text_scan_ = 0;  // further characters of the same event came without a key
  }
  // Also cleared when nothing was usable, so later text that comes without a key gets scan code 0.
  text_scan_ = 0;
}

}  // namespace pc::sdl
