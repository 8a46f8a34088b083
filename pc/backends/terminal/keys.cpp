// Terminal bytes to keys, and keys to BIOS key words, as a US keyboard and the BIOS give them
// (interrupt 16h function 00h: keys without a character read as 0, scan code).
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/terminal.h"
#include "pc/terminal_keys.h"
#include "pc/utf8.h"

namespace pc::term {

namespace {

// What a decoded key gives: a key event, or nothing (a key the BIOS has no word for).
using Event = std::optional<KeyEvent>;

Event word(unsigned scan_code, unsigned ch) { return KeyEvent(key_word(std::uint8_t(scan_code), std::uint8_t(ch))); }

// Folds only ASCII capitals; other characters, accented ones included, come back unchanged.
char32_t lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Ctrl with a character, as the key and the control code it types. A combination not handled here
// yields no event.
Event ctrl_character(char32_t c) {
  if (is_letter(c)) {
    char32_t l = lower(c);
    // Ctrl+C becomes a break event here and so does not arrive as a key word with character 0x03.
    if (l == 'c') return KeyEvent::ctrl_break();
    if (l == 'h') return word(scan::Backspace, 0x08);  // what many terminals send for Backspace
    // Letters give 1 to 26 by their place in the alphabet: 'd' gives 4, paired with the scan code
    // of the D key.
    return word(pc::scan_code_of_ascii(l), unsigned(l - 'a' + 1));
  }
  switch (c) {
    case ' ': return word(scan::Space, 0x20);
    case '[': return word(scan::Esc, 0x1B);
    case '\\': return word(0x2B, 0x1C);
    case ']': return word(0x1B, 0x1D);
    // On a US keyboard ^ and 6 are one key, as are _ and -, and @ and 2, so either character leads
    // to the same word.
    case '^': case '6': return word(0x07, 0x1E);
    case '_': case '-': return word(0x0C, 0x1F);
    case '@': case '2': return word(0x03, 0x00);
    default: return std::nullopt;
  }
}

// Alt leaves the character half at 0, so the scan code alone tells the keys apart. Alt+1 to Alt+9
// run from 0x78 to 0x80, and 0, - and = carry on from 0x81.
Event alt_character(char32_t c) {
  if (is_letter(c)) return word(pc::scan_code_of_ascii(lower(c)), 0);
  if (c >= '1' && c <= '9') return word(0x78 + unsigned(c - '1'), 0);
  switch (c) {
    case '0': return word(0x81, 0);
    case '-': return word(0x82, 0);
    case '=': return word(0x83, 0);
    default: return std::nullopt;
  }
}

Event unicode_key(const Key& k) {
  if (k.ch > 0x10FFFF) return std::nullopt;
  const char32_t c = k.ch;
  // Ctrl is tested before Alt, so a key with both counts as Ctrl alone. Shift is not looked at,
  // because the character already shows it.
  if (k.mods & kModCtrl) return ctrl_character(c);
  if (k.mods & kModAlt) return alt_character(c);
  if (c >= 0x20 && c < 0x7F) return word(pc::scan_code_of_ascii(c), unsigned(c));
  if (c < 0x80) return std::nullopt;
  // Characters beyond ASCII have no key of their own on a US keyboard, so they go out with scan
  // code 0 and their code page 437 byte; those without such a byte give no event.
  int b = unicode_to_cp437(c);
  return b > 0 ? word(0, unsigned(b)) : std::nullopt;
}

Event function_key(const Key& k) {
  int n = k.number;
  int mods = k.mods;
  // terminfo names modified function keys as F13 and up, twelve per
  // modifier combination: Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift.
  if (n > 12 && n <= 72) {
    // Indexed by the group of twelve: F29 gives (29 - 13) / 12 = 1, Ctrl, and 16 % 12 + 1 = 5, so
    // it is Ctrl+F5. The limit of 72 above keeps the index at 4 or less.
    static constexpr int kGroupModifiers[] = {
        kModShift, kModCtrl, kModCtrl | kModShift,
        kModAlt, kModAlt | kModShift};
    mods |= kGroupModifiers[(n - 13) / 12];
    n = (n - 13) % 12 + 1;
  }
  if (n < 1 || n > 10) return std::nullopt;  // F11 and F12 do not reach function 00h
  // Each modifier has its own run of ten scan codes, with Alt taking precedence over Ctrl and Ctrl
  // over Shift. Ctrl+F5 is 0x5E + 4 = 0x62.
  unsigned base = scan::F1;
  if (mods & kModAlt) base = 0x68;
  else if (mods & kModCtrl) base = 0x5E;
  else if (mods & kModShift) base = 0x54;
  return word(base + unsigned(n - 1), 0);
}

// Named keys to words. Where both modifiers matter, Ctrl is tested before Alt; keys whose line
// names no modifier give the same word whatever is held. Symbols without a case, such as Begin,
// give no event.
Event keysym_key(const Key& k) {
  const bool ctrl = (k.mods & kModCtrl) != 0;
  const bool alt = (k.mods & kModAlt) != 0;
  const bool shift = (k.mods & kModShift) != 0;
  switch (k.sym) {
    case Sym::Backspace:
      return ctrl ? word(scan::Backspace, 0x7F) : alt ? word(scan::Backspace, 0) : word(scan::Backspace, 0x08);
    case Sym::Tab: return shift ? word(scan::Tab, 0) : word(scan::Tab, 0x09);
    case Sym::Enter: return ctrl ? word(scan::Enter, 0x0A) : word(scan::Enter, 0x0D);
    case Sym::Escape: return word(scan::Esc, 0x1B);
    case Sym::Space: return ctrl ? word(scan::Space, 0x20) : alt ? word(scan::Space, 0) : word(scan::Space, 0x20);
    case Sym::Up: return word(scan::Up, 0);
    case Sym::Down: return word(scan::Down, 0);
    // With Ctrl the left and right arrows, Home, End and the page keys change their scan code,
    // since their character is 0 either way.
    case Sym::Left: return word(ctrl ? 0x73 : scan::Left, 0);
    case Sym::Right: return word(ctrl ? 0x74 : scan::Right, 0);
    case Sym::Home:
    case Sym::Find: return word(ctrl ? 0x77 : scan::Home, 0);
    case Sym::End:
    case Sym::Select: return word(ctrl ? 0x75 : scan::End, 0);
    case Sym::PageUp: return word(ctrl ? 0x84 : scan::PageUp, 0);
    case Sym::PageDown: return word(ctrl ? 0x76 : scan::PageDown, 0);
    case Sym::Insert: return word(scan::Insert, 0);
    case Sym::Delete: return word(scan::Delete, 0);
    // The keypad as it types with Num Lock on.
    case Sym::Kp0: return word(0x52, '0');
    case Sym::Kp1: return word(0x4F, '1');
    case Sym::Kp2: return word(0x50, '2');
    case Sym::Kp3: return word(0x51, '3');
    case Sym::Kp4: return word(0x4B, '4');
    case Sym::Kp5: return word(0x4C, '5');
    case Sym::Kp6: return word(0x4D, '6');
    case Sym::Kp7: return word(0x47, '7');
    case Sym::Kp8: return word(0x48, '8');
    case Sym::Kp9: return word(0x49, '9');
    case Sym::KpEnter: return word(scan::Enter, 0x0D);
    case Sym::KpPlus: return word(0x4E, '+');
    case Sym::KpMinus: return word(0x4A, '-');
    case Sym::KpMult: return word(0x37, '*');
    case Sym::KpDiv: return word(0x35, '/');
    case Sym::KpPeriod: return word(0x53, '.');
    case Sym::KpComma: return word(0x33, ',');
    case Sym::KpEquals: return word(0x0D, '=');
    default: return std::nullopt;
  }
}

Key char_key(char32_t c, int mods = 0) { return {.type = Key::Type::Char, .ch = c, .mods = mods}; }
Key sym_key(Sym s, int mods = 0) { return {.type = Key::Type::Sym, .sym = s, .mods = mods}; }
Key function_key_of(int n, int mods = 0) { return {.type = Key::Type::Function, .number = n, .mods = mods}; }

// A control character as the key that types it.
Key control_key(unsigned char b) {
  // Backspace, Tab, Enter and Esc are picked out first, because their bytes are also those of
  // Ctrl+H, Ctrl+I, Ctrl+M and Ctrl+[. Line feed is not among them and reads as Ctrl+J.
  switch (b) {
    case 0x08:
    case 0x7F: return sym_key(Sym::Backspace);
    case 0x09: return sym_key(Sym::Tab);
    case 0x0D: return sym_key(Sym::Enter);
    case 0x1B: return sym_key(Sym::Escape);
    case 0x00: return char_key(' ', kModCtrl);
    case 0x1C: return char_key('\\', kModCtrl);
    case 0x1D: return char_key(']', kModCtrl);
    case 0x1E: return char_key('^', kModCtrl);
    case 0x1F: return char_key('_', kModCtrl);
    // The reverse of the letter rule in ctrl_character: 0x04 gives 'a' + 3, Ctrl+D. Callers pass
    // only bytes below 0x20 or 0x7F, which leaves just the letters for this case.
    default: return char_key(char32_t('a' + b - 1), kModCtrl);
  }
}

// The modifier bits of xterm's modifier parameter (1 + bits; 0 or 1: none).
int modifiers_of(unsigned param) { return param >= 2 ? int((param - 1) & 7) : 0; }

// Longest sequence kept whole; longer ones are skipped to their final byte.
constexpr std::size_t kMaxSequence = 64;

}  // namespace

// Keeps only strings that start with Esc and have at least one byte after it, since decode_at
// compares them only at an Esc with something following. Strings of kMaxSequence bytes or more are
// left out too.
KeyReader::KeyReader(std::vector<KeyString> strings) {
  for (KeyString& s : strings)
    if (s.bytes.size() >= 2 && s.bytes.size() < kMaxSequence && s.bytes[0] == '\x1b') strings_.push_back(std::move(s));
}

// Takes as many bytes as there is room for and returns that count; the caller still holds whatever
// did not fit.
std::size_t KeyReader::push(const char* bytes, std::size_t n) {
  n = std::min(n, room());
  if (n > 0) std::memcpy(buf_ + len_, bytes, n);
  len_ += n;
  return n;
}

void KeyReader::drop(std::size_t n) {
  n = std::min(n, len_);
  // The two ranges can overlap, so this has to be memmove. Unread bytes always start at the front
  // of buf_.
  std::memmove(buf_, buf_ + n, len_ - n);
  len_ -= n;
}

// next leaves a possibly unfinished sequence in the buffer and answers Again; force is for when
// the wait is over, and settles for what the bytes mean as they stand.
KeyReader::Result KeyReader::next(Key* out) { return decode(out, false); }
KeyReader::Result KeyReader::force(Key* out) { return decode(out, true); }

KeyReader::Result KeyReader::decode(Key* out, bool forced) {
  // An overlong control sequence is still being thrown away. The flag outlives the call because
  // the rest may come in several pushes; it clears at the first byte that is not a parameter or
  // intermediate byte. A byte that cannot end a sequence, such as a new Esc, stays to be decoded.
  if (skipping_) {
    std::size_t i = 0;
    while (i < len_ && buf_[i] >= 0x20 && buf_[i] <= 0x3F) ++i;
    if (i < len_) {
      skipping_ = false;
      if (buf_[i] >= 0x40 && buf_[i] <= 0x7E) ++i;  // the final byte
    }
    drop(i);
  }
  if (len_ == 0) return Result::Empty;
  *out = Key{};
  bool prefix = false;
  const std::size_t n = decode_at(0, out, forced, &prefix);
  // Nothing is dropped here, so the next call decodes again from the same first byte with whatever
  // has arrived since.
  if (n == 0) return Result::Again;
  drop(n);
  // This is also the answer for bytes that were used up without making a key; *out is then a
  // default Key.
  return Result::Key;
}

// Decodes one key at `p`, which must be below len_, and returns how many bytes it took, or 0 to
// wait for more. It does not remove them; decode does.
std::size_t KeyReader::decode_at(std::size_t p, Key* out, bool forced, bool* prefix_only) {
  const unsigned char b = buf_[p];
  const std::size_t avail = len_ - p;
  if (b == 0x1B) {
    if (avail == 1) {
      if (!forced) return 0;
      *out = sym_key(Sym::Escape);
      return 1;
    }
    // The terminal's own key strings, longest first; wait while one may follow.
    std::size_t best = 0;
    bool longer = false;
    for (const KeyString& s : strings_) {
      const std::size_t m = s.bytes.size();
      if (m <= avail) {
        if (m > best && std::memcmp(buf_ + p, s.bytes.data(), m) == 0) {
          best = m;
          *out = s.key;
        }
      } else if (std::memcmp(buf_ + p, s.bytes.data(), avail) == 0) {
        // All the bytes at hand match the start of this string, so it may still be completed.
        longer = true;
      }
    }
    // Even a complete match waits while a longer string is possible. When forced, the longest
    // complete one is taken.
    if (longer && !forced) {
      *prefix_only = true;
      return 0;
    }
    // The terminal's own strings win over the general forms decoded below.
    if (best > 0) return best;
    std::size_t n = 0;
    const unsigned char c = buf_[p + 1];
    if (c == '[') n = decode_csi(p, p + 2, out);
    else if (c == 'O') n = decode_ss3(p, out);
    else if (c == 0x1B || (c == 0x9B && !cp437_)) n = 0;
    else {
      // Esc before a key: that key with Alt.
      n = decode_at(p + 1, out, forced, prefix_only);
      if (n > 0) {
        // Added to the modifiers already there: Esc then 0x01 is Ctrl and Alt with 'a', which
        // unicode_key then treats as Ctrl.
        out->mods |= kModAlt;
        return n + 1;
      }
      if (!forced) return 0;
    }
    if (n > 0) return n;
    // An unfinished sequence waits, but a second Esc or a one-byte introducer starts something of
    // its own, so the first Esc is settled at once.
    if (!forced && c != 0x1B && c != 0x9B) return 0;
    *out = sym_key(Sym::Escape);  // Esc alone; what follows reads afresh
    return 1;
  }
  // 0x9B is the one-byte form of Esc [. It cannot begin a UTF-8 character, but in code page 437 it
  // is a character, hence the test.
  if (b == 0x9B && !cp437_) {
    const std::size_t n = decode_csi(p, p + 1, out);
    if (n > 0 || !forced) return n;
    *out = Key{};
    return 1;
  }
  if (b < 0x20 || b == 0x7F) {
    *out = control_key(b);
    return 1;
  }
  if (b < 0x80) {
    *out = char_key(b);
    return 1;
  }
  if (cp437_) {
    *out = Key{.type = Key::Type::Cp437, .ch = b};
    return 1;
  }
  // UTF-8: a malformed sequence is dropped, an incomplete character waits.
  const Utf8Char c = decode_utf8(std::string_view(reinterpret_cast<const char*>(buf_ + p), avail));
  *out = Key{};
  // When forced, only the first byte of the unfinished character is given up, with no key made of
  // it.
  if (c.status == Utf8Char::Status::CutOff) return forced ? 1 : 0;
  if (c.ok()) *out = char_key(c.cp);
  return c.length;
}

// A control sequence from `p` with its parameters from `q`: 0 while
// incomplete; a sequence with a private marker or intermediate bytes, or with
// a final byte of no key, is no key.
std::size_t KeyReader::decode_csi(std::size_t p, std::size_t q, Key* out) {
  std::size_t i = q;
  bool plain = true;
  while (i < len_ && buf_[i] >= 0x20 && buf_[i] <= 0x3F) {
    // Anything but digits and semicolons, such as '?', marks a sequence that is read to its end
    // but gives no key.
    if (!((buf_[i] >= '0' && buf_[i] <= '9') || buf_[i] == ';')) plain = false;
    ++i;
  }
  *out = Key{};
  if (i == len_) {
    if (i - p < kMaxSequence) return 0;
    skipping_ = true;  // the rest, through the final byte, is dropped as it comes
    return i - p;
  }
  const unsigned char final_byte = buf_[i];
  // The interrupting byte is not counted, so it is read afresh: after Esc [ 1 Esc, three bytes go
  // and the second Esc starts the next key.
  if (final_byte < 0x40 || final_byte > 0x7E) return i - p;  // cut short by another byte
  const std::size_t length = i + 1 - p;
  if (!plain) return length;
  unsigned params[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  for (std::size_t j = q; j < i; ++j) {
    if (buf_[j] == ';') {
      ++count;
    } else if (count < 4) {
      // The cap keeps a long run of digits from overflowing. Parameters after the fourth are
      // passed over, and absent ones stay 0.
      params[count] = std::min(params[count] * 10 + unsigned(buf_[j] - '0'), 99999u);
    }
  }
  // Esc [ 1 ; 5 A has 5 here, giving bits 4, which is Ctrl in xterm's scheme. The bits are used
  // directly as kMod flags, so those constants must keep xterm's layout: Shift 1, Alt 2, Ctrl 4.
  const int mods = modifiers_of(params[1]);
  switch (final_byte) {
    case 'A': *out = sym_key(Sym::Up, mods); break;
    case 'B': *out = sym_key(Sym::Down, mods); break;
    case 'C': *out = sym_key(Sym::Right, mods); break;
    case 'D': *out = sym_key(Sym::Left, mods); break;
    case 'E': *out = sym_key(Sym::Begin, mods); break;
    case 'H': *out = sym_key(Sym::Home, mods); break;
    case 'F': *out = sym_key(Sym::End, mods); break;
    case 'Z': *out = sym_key(Sym::Tab, mods | kModShift); break;
    case 'P': case 'Q': case 'R': case 'S': *out = function_key_of(1 + (final_byte - 'P'), mods); break;
    case 'u':
      // A character with modifiers: CSI code ; modifiers u.
      if (params[0] >= 0x20 && params[0] != 0x7F && params[0] <= 0x10FFFF) *out = char_key(params[0], mods);
      else if (params[0] > 0 && params[0] < 0x80) {
        *out = control_key(static_cast<unsigned char>(params[0]));
        // Or-ed in, because control_key may have set Ctrl itself.
        out->mods |= mods;
      }
      break;
    case '~': {
      static constexpr struct {
        unsigned n;
        Sym sym;
        int function;
      } kTilde[] = {
          {1, Sym::Home, 0},     {2, Sym::Insert, 0},   {3, Sym::Delete, 0}, {4, Sym::End, 0},
          {5, Sym::PageUp, 0},   {6, Sym::PageDown, 0}, {7, Sym::Home, 0},   {8, Sym::End, 0},
          {11, Sym::None, 1},    {12, Sym::None, 2},    {13, Sym::None, 3},  {14, Sym::None, 4},
          {15, Sym::None, 5},    {17, Sym::None, 6},    {18, Sym::None, 7},  {19, Sym::None, 8},
          {20, Sym::None, 9},    {21, Sym::None, 10},   {23, Sym::None, 11}, {24, Sym::None, 12},
      };
      for (const auto& t : kTilde) {
        // A number not in the table, such as 16 or 22, leaves the default Key, and the sequence is
        // still consumed.
        if (t.n != params[0]) continue;
        *out = t.function > 0 ? function_key_of(t.function, mods) : sym_key(t.sym, mods);
      }
      break;
    }
    default: break;
  }
  return length;
}

// ESC O and one byte: cursor keys, F1-F4 and the keypad in application mode,
// optionally with a modifier digit between (ESC O 5 P).
std::size_t KeyReader::decode_ss3(std::size_t p, Key* out) {
  std::size_t i = p + 2;
  // At most two digits are gathered by the loop below, as it stops four bytes from `p`.
  unsigned modifier = 0;
  while (i < len_ && i - p < 4 && buf_[i] >= '0' && buf_[i] <= '9') modifier = modifier * 10 + unsigned(buf_[i++] - '0');
  if (i == len_) return 0;
  const unsigned char x = buf_[i];
  *out = Key{};
  if (x < 0x40 || x > 0x7E) {
    // With digits read, they are dropped and the odd byte is left for the next key. Without any,
    // this was Alt+O typed before some other key, so only Esc and O are taken.
    if (i > p + 2) return i - p;  // cut short: no key
    *out = char_key('O', kModAlt);
    return 2;
  }
  const int mods = modifiers_of(modifier);
  static constexpr struct {
    char c;
    Sym sym;
  } kSs3[] = {
      {'A', Sym::Up},      {'B', Sym::Down},     {'C', Sym::Right},   {'D', Sym::Left},  {'H', Sym::Home},
      {'F', Sym::End},     {'E', Sym::Begin},    {'M', Sym::KpEnter}, {'j', Sym::KpMult}, {'k', Sym::KpPlus},
      {'l', Sym::KpComma}, {'m', Sym::KpMinus},  {'n', Sym::KpPeriod}, {'o', Sym::KpDiv}, {'X', Sym::KpEquals},
      {'p', Sym::Kp0},     {'q', Sym::Kp1},      {'r', Sym::Kp2},     {'s', Sym::Kp3},   {'t', Sym::Kp4},
      {'u', Sym::Kp5},     {'v', Sym::Kp6},      {'w', Sym::Kp7},     {'x', Sym::Kp8},   {'y', Sym::Kp9},
  };
  if (x >= 'P' && x <= 'S') *out = function_key_of(1 + (x - 'P'), mods);
  for (const auto& s : kSs3)
    if (s.c == char(x)) *out = sym_key(s.sym, mods);
  // Counted from the Esc through the last byte: Esc O 5 P takes 4. A last byte that names no key
  // is consumed as well.
  return i + 1 - p;
}

std::optional<KeyEvent> key_event_of(const Key& key) {
  switch (key.type) {
    case Key::Type::Char: return unicode_key(key);
    case Key::Type::Function: return function_key(key);
    case Key::Type::Sym: return keysym_key(key);
    case Key::Type::Cp437:
      // The byte is already a code page 437 character, so it needs no conversion; with a modifier,
      // as after an Esc prefix, it has no word.
      return key.mods == 0 && key.ch >= 0x80 && key.ch <= 0xFF ? word(0, unsigned(key.ch)) : std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace pc::term
