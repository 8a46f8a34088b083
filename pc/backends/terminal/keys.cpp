// libtermkey keys to BIOS key words, as a US keyboard and the BIOS give them
// (interrupt 16h function 00h: keys without a character read as 0, scan code).
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/terminal.h"
#include "pc/terminal_keys.h"

namespace pc::term {

unsigned scan_code_of_ascii(char32_t c) {
  // Rows of the keyboard, unshifted and shifted, with their first scan code.
  struct Row {
    const char* plain;
    const char* shifted;
    unsigned first;
  };
  static constexpr Row rows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  if (c == ' ') return scan::Space;
  for (const Row& r : rows) {
    for (unsigned i = 0; r.plain[i] != 0; ++i) {
      if (char32_t(static_cast<unsigned char>(r.plain[i])) == c ||
          char32_t(static_cast<unsigned char>(r.shifted[i])) == c)
        return r.first + i;
    }
  }
  return 0;
}

namespace {

int word(unsigned scan_code, unsigned ch) { return int(key_word(std::uint8_t(scan_code), std::uint8_t(ch))); }

char32_t lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int ctrl_character(char32_t c) {
  if (is_letter(c)) {
    char32_t l = lower(c);
    if (l == 'c') return kCtrlBreak;
    if (l == 'h') return word(scan::Backspace, 0x08);  // what many terminals send for Backspace
    return word(scan_code_of_ascii(l), unsigned(l - 'a' + 1));
  }
  switch (c) {
    case ' ': return word(scan::Space, 0x20);
    case '[': return word(scan::Esc, 0x1B);
    case '\\': return word(0x2B, 0x1C);
    case ']': return word(0x1B, 0x1D);
    case '^': case '6': return word(0x07, 0x1E);
    case '_': case '-': return word(0x0C, 0x1F);
    case '@': case '2': return word(0x03, 0x00);
    default: return kNoKey;
  }
}

int alt_character(char32_t c) {
  if (is_letter(c)) return word(scan_code_of_ascii(lower(c)), 0);
  if (c >= '1' && c <= '9') return word(0x78 + unsigned(c - '1'), 0);
  switch (c) {
    case '0': return word(0x81, 0);
    case '-': return word(0x82, 0);
    case '=': return word(0x83, 0);
    default: return kNoKey;
  }
}

int unicode_key(const TermKeyKey& k) {
  if (k.code.codepoint < 0 || k.code.codepoint > 0x10FFFF) return kNoKey;
  char32_t c = char32_t(k.code.codepoint);
  if (k.modifiers & TERMKEY_KEYMOD_CTRL) return ctrl_character(c);
  if (k.modifiers & TERMKEY_KEYMOD_ALT) return alt_character(c);
  if (c >= 0x20 && c < 0x7F) return word(scan_code_of_ascii(c), unsigned(c));
  if (c < 0x80) return kNoKey;
  int b = unicode_to_cp437(c);
  return b > 0 ? word(0, unsigned(b)) : kNoKey;
}

int function_key(const TermKeyKey& k) {
  int n = k.code.number;
  int mods = k.modifiers;
  // terminfo names modified function keys as F13 and up, twelve per
  // modifier combination: Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift.
  if (n > 12 && n <= 72) {
    static constexpr int kGroupModifiers[] = {
        TERMKEY_KEYMOD_SHIFT, TERMKEY_KEYMOD_CTRL, TERMKEY_KEYMOD_CTRL | TERMKEY_KEYMOD_SHIFT,
        TERMKEY_KEYMOD_ALT, TERMKEY_KEYMOD_ALT | TERMKEY_KEYMOD_SHIFT};
    mods |= kGroupModifiers[(n - 13) / 12];
    n = (n - 13) % 12 + 1;
  }
  if (n < 1 || n > 10) return kNoKey;  // F11 and F12 do not reach function 00h
  unsigned base = scan::F1;
  if (mods & TERMKEY_KEYMOD_ALT) base = 0x68;
  else if (mods & TERMKEY_KEYMOD_CTRL) base = 0x5E;
  else if (mods & TERMKEY_KEYMOD_SHIFT) base = 0x54;
  return word(base + unsigned(n - 1), 0);
}

int keysym_key(const TermKeyKey& k) {
  const bool ctrl = (k.modifiers & TERMKEY_KEYMOD_CTRL) != 0;
  const bool alt = (k.modifiers & TERMKEY_KEYMOD_ALT) != 0;
  const bool shift = (k.modifiers & TERMKEY_KEYMOD_SHIFT) != 0;
  switch (k.code.sym) {
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      return ctrl ? word(scan::Backspace, 0x7F) : alt ? word(scan::Backspace, 0) : word(scan::Backspace, 0x08);
    case TERMKEY_SYM_TAB: return shift ? word(scan::Tab, 0) : word(scan::Tab, 0x09);
    case TERMKEY_SYM_ENTER: return ctrl ? word(scan::Enter, 0x0A) : word(scan::Enter, 0x0D);
    case TERMKEY_SYM_ESCAPE: return word(scan::Esc, 0x1B);
    case TERMKEY_SYM_SPACE: return ctrl ? word(scan::Space, 0x20) : alt ? word(scan::Space, 0) : word(scan::Space, 0x20);
    case TERMKEY_SYM_UP: return word(scan::Up, 0);
    case TERMKEY_SYM_DOWN: return word(scan::Down, 0);
    case TERMKEY_SYM_LEFT: return word(ctrl ? 0x73 : scan::Left, 0);
    case TERMKEY_SYM_RIGHT: return word(ctrl ? 0x74 : scan::Right, 0);
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND: return word(ctrl ? 0x77 : scan::Home, 0);
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT: return word(ctrl ? 0x75 : scan::End, 0);
    case TERMKEY_SYM_PAGEUP: return word(ctrl ? 0x84 : scan::PageUp, 0);
    case TERMKEY_SYM_PAGEDOWN: return word(ctrl ? 0x76 : scan::PageDown, 0);
    case TERMKEY_SYM_INSERT: return word(scan::Insert, 0);
    case TERMKEY_SYM_DELETE: return word(scan::Delete, 0);
    // The keypad as it types with Num Lock on.
    case TERMKEY_SYM_KP0: return word(0x52, '0');
    case TERMKEY_SYM_KP1: return word(0x4F, '1');
    case TERMKEY_SYM_KP2: return word(0x50, '2');
    case TERMKEY_SYM_KP3: return word(0x51, '3');
    case TERMKEY_SYM_KP4: return word(0x4B, '4');
    case TERMKEY_SYM_KP5: return word(0x4C, '5');
    case TERMKEY_SYM_KP6: return word(0x4D, '6');
    case TERMKEY_SYM_KP7: return word(0x47, '7');
    case TERMKEY_SYM_KP8: return word(0x48, '8');
    case TERMKEY_SYM_KP9: return word(0x49, '9');
    case TERMKEY_SYM_KPENTER: return word(scan::Enter, 0x0D);
    case TERMKEY_SYM_KPPLUS: return word(0x4E, '+');
    case TERMKEY_SYM_KPMINUS: return word(0x4A, '-');
    case TERMKEY_SYM_KPMULT: return word(0x37, '*');
    case TERMKEY_SYM_KPDIV: return word(0x35, '/');
    case TERMKEY_SYM_KPPERIOD: return word(0x53, '.');
    case TERMKEY_SYM_KPCOMMA: return word(0x33, ',');
    case TERMKEY_SYM_KPEQUALS: return word(0x0D, '=');
    default: return kNoKey;
  }
}

}  // namespace

void CsiGuard::filter(char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (state_ == State::Sequence) {
      if (b >= 0x40 && b <= 0x7F) {
        if (marked_) bytes[i] = '@';
        state_ = State::Text;
      } else if ((b >= 0x20 && b <= 0x2F) || (b >= '<' && b <= '?')) {
        marked_ = true;
      }
      continue;
    }
    if (state_ == State::Esc) {
      state_ = State::Text;
      if (b == '[') {
        state_ = State::Sequence;
        marked_ = false;
        continue;
      }
      // Anything else is read as text, a new Esc included.
    }
    if (utf8_left_ > 0 && b >= 0x80 && b <= 0xBF) {
      --utf8_left_;
      continue;
    }
    utf8_left_ = 0;
    if (b == 0x1B) {
      state_ = State::Esc;
    } else if (b == 0x9B) {
      state_ = State::Sequence;
      marked_ = false;
    } else if (b >= 0xC2 && b <= 0xDF) {
      utf8_left_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      utf8_left_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      utf8_left_ = 3;
    }
  }
}

int key_word_of(const TermKeyKey& key) {
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE: return unicode_key(key);
    case TERMKEY_TYPE_FUNCTION: return function_key(key);
    case TERMKEY_TYPE_KEYSYM: return keysym_key(key);
    default: return kNoKey;
  }
}

}  // namespace pc::term
