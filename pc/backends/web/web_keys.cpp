#include "web_keys.h"

#include <cstdlib>
#include <cstring>

namespace pc::web {

namespace {

struct CodeName {
  const char* code;
  SDL_Scancode sc;
};
// The names not made by rule (see scancode_of).
constexpr CodeName kCodes[] = {
    {"Enter", SDL_SCANCODE_RETURN}, {"Escape", SDL_SCANCODE_ESCAPE}, {"Backspace", SDL_SCANCODE_BACKSPACE},
    {"Tab", SDL_SCANCODE_TAB}, {"Space", SDL_SCANCODE_SPACE}, {"Minus", SDL_SCANCODE_MINUS},
    {"Equal", SDL_SCANCODE_EQUALS}, {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
    {"BracketRight", SDL_SCANCODE_RIGHTBRACKET}, {"Backslash", SDL_SCANCODE_BACKSLASH},
    {"Semicolon", SDL_SCANCODE_SEMICOLON}, {"Quote", SDL_SCANCODE_APOSTROPHE}, {"Backquote", SDL_SCANCODE_GRAVE},
    {"Comma", SDL_SCANCODE_COMMA}, {"Period", SDL_SCANCODE_PERIOD}, {"Slash", SDL_SCANCODE_SLASH},
    {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH}, {"CapsLock", SDL_SCANCODE_CAPSLOCK},
    {"F11", SDL_SCANCODE_F11}, {"F12", SDL_SCANCODE_F12}, {"ScrollLock", SDL_SCANCODE_SCROLLLOCK},
    {"Pause", SDL_SCANCODE_PAUSE}, {"Insert", SDL_SCANCODE_INSERT}, {"Home", SDL_SCANCODE_HOME},
    {"PageUp", SDL_SCANCODE_PAGEUP}, {"Delete", SDL_SCANCODE_DELETE}, {"End", SDL_SCANCODE_END},
    {"PageDown", SDL_SCANCODE_PAGEDOWN}, {"ArrowRight", SDL_SCANCODE_RIGHT}, {"ArrowLeft", SDL_SCANCODE_LEFT},
    {"ArrowDown", SDL_SCANCODE_DOWN}, {"ArrowUp", SDL_SCANCODE_UP}, {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
    {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE}, {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
    {"NumpadSubtract", SDL_SCANCODE_KP_MINUS}, {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER}, {"Numpad0", SDL_SCANCODE_KP_0},
    {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD}, {"ContextMenu", SDL_SCANCODE_APPLICATION},
    {"ShiftLeft", SDL_SCANCODE_LSHIFT}, {"ShiftRight", SDL_SCANCODE_RSHIFT},
    {"ControlLeft", SDL_SCANCODE_LCTRL}, {"ControlRight", SDL_SCANCODE_RCTRL},
    {"AltLeft", SDL_SCANCODE_LALT}, {"AltRight", SDL_SCANCODE_RALT},
    {"MetaLeft", SDL_SCANCODE_LGUI}, {"MetaRight", SDL_SCANCODE_RGUI},
};

Uint16 sdl_mods(int mods) {
  Uint16 m = 0;
  if (mods & kModShift) m |= KMOD_LSHIFT;
  if (mods & kModCtrl) m |= KMOD_LCTRL;
  if (mods & kModAlt) m |= KMOD_LALT;
  if (mods & kModAltGr) m |= KMOD_RALT;
  if (mods & kModNumLock) m |= KMOD_NUM;
  return m;
}

}  // namespace

SDL_Scancode scancode_of(const char* code) {
  if (code == nullptr) return SDL_SCANCODE_UNKNOWN;
  const std::size_t len = std::strlen(code);
  // "KeyA".."KeyZ", "Digit0".."Digit9", "Numpad1".."Numpad9", "F1".."F10" by rule.
  if (len == 4 && std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z')
    return SDL_Scancode(SDL_SCANCODE_A + (code[3] - 'A'));
  if (len == 6 && std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9')
    return code[5] == '0' ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + (code[5] - '1'));
  if (len == 7 && std::strncmp(code, "Numpad", 6) == 0 && code[6] >= '1' && code[6] <= '9')
    return SDL_Scancode(SDL_SCANCODE_KP_1 + (code[6] - '1'));
  if ((len == 2 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') || (len == 3 && std::strcmp(code, "F10") == 0))
    return SDL_Scancode(SDL_SCANCODE_F1 + (std::atoi(code + 1) - 1));
  for (const CodeName& c : kCodes)
    if (std::strcmp(c.code, code) == 0) return c.sc;
  return SDL_SCANCODE_UNKNOWN;
}

void translate(sdl::KeyTranslator& keys, const char* code, int mods, bool repeat, const char* text,
               sdl::KeyActions& out) {
  // No key code: text typed without a key of the PC keyboard (an on-screen
  // keyboard, an input method, a layout's own key), taken as the character.
  if (code != nullptr && code[0] != 0) keys.key_down(scancode_of(code), sdl_mods(mods), repeat, out);
  // The text always follows, empty when the key types nothing, so no state
  // of one page key carries over to the next (text alone after Enter).
  keys.text(text != nullptr ? text : "", out);
}

}  // namespace pc::web
