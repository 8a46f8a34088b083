// The ANSI escape interpreter: ordinary characters go to the console, control
// sequences (ESC [ ...) become console operations, music sequences go to the
// player.
#include <cstdint>

#include "appform/console.h"
#include "appform/screen.h"

namespace appform {

namespace ansi {
bool BoldFlag = false;
}  // namespace ansi
const std::uint8_t AnsiColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kSo = 14;
constexpr int kSlots = 11;

std::uint8_t Fold(std::uint8_t ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<std::uint8_t>(ch - 32) : ch; }
bool IsDigit(std::uint8_t ch) { return ch >= '0' && ch <= '9'; }

// One call's work string, consumed from the front.
struct Work {
  ShortString text;
  int pos = 0;
  bool saved = false;  // a cursor position was saved in this call
  std::uint8_t saved_x = 0, saved_y = 0;

  bool empty() const { return pos >= text.length; }
  // The character `ahead` places on, or 0 when that lies past the end.
  bool has(int ahead) const { return pos + ahead < text.length; }
  std::uint8_t at(int ahead) const { return text.chars[pos + ahead]; }

  // A run of digits: the first five form the number, the rest are dropped;
  // the slot gets it modulo 256, read as signed.
  std::int8_t ReadNumber() {
    std::uint32_t value = 0;
    int digits = 0;
    while (!empty() && IsDigit(at(0))) {
      if (digits < 5) value = value * 10 + (at(0) - '0');
      ++digits;
      ++pos;
    }
    return static_cast<std::int8_t>(value & 0xFF);
  }
};

void Step(int count, int dx, int dy) {
  if (count == 0) count = 1;
  for (int i = 0; i < count; ++i) MoveCursor(CursorColumn() + dx, CursorRow() + dy);
}

void Rendition(const std::int8_t* slots) {
  for (int i = 0; i < kSlots; ++i) {
    const int code = slots[i];
    if (i > 0 && code == 0) break;
    if (code == 0) {
      RestoreNormalAttribute();
      ansi::BoldFlag = false;
    } else if (code == 1) {
      ansi::BoldFlag = true;
    } else if (code == 5) {
      console::TextAttribute = static_cast<std::uint8_t>(console::TextAttribute + 128);
    } else if (code == 7) {
      console::TextAttribute = static_cast<std::uint8_t>(((console::TextAttribute >> 4) & 7) | ((console::TextAttribute & 7) << 4));
    } else if (code == 8) {
      console::TextAttribute = 0;
    } else if (code >= 30 && code <= 37) {
      SetForeground(static_cast<std::uint8_t>(AnsiColourMap[code - 30] + (ansi::BoldFlag ? 8 : 0)));
    } else if (code >= 40 && code <= 47) {
      SetBackground(AnsiColourMap[code - 40]);
    }
  }
}

// The work string begins with ESC.
void ControlSequence(Work& w) {
  if (!w.has(1) || w.at(1) != '[') {
    ++w.pos;  // a lone ESC is dropped; what follows is text
    return;
  }
  w.pos += 2;

  // Music: M then F or B, the music text, then SO.
  if (w.has(1) && Fold(w.at(0)) == 'M' && (Fold(w.at(1)) == 'F' || Fold(w.at(1)) == 'B')) {
    w.pos += 2;
    for (int end = w.pos; end < w.text.length; ++end) {
      if (w.text.chars[end] != kSo) continue;
      ShortString music;
      for (int i = w.pos; i < end; ++i) music.append(w.text.chars[i]);
      PlayMusic(music);
      w.pos = end + 1;
      break;
    }
    return;
  }

  std::int8_t slots[kSlots] = {};
  slots[0] = w.ReadNumber();
  int numbers = 1;
  while (!w.empty() && w.at(0) == ';' && numbers < kSlots) {
    ++w.pos;
    slots[numbers++] = w.ReadNumber();
  }
  if (w.empty()) return;  // cut off by the end of the string: does nothing

  const std::uint8_t final = Fold(w.at(0));
  switch (final) {
    case 'A':
      Step(slots[0], 0, -1);
      break;
    case 'B':
      Step(slots[0], 0, 1);
      break;
    case 'C':
      Step(slots[0], 1, 0);
      break;
    case 'D':
      Step(slots[0], -1, 0);
      break;
    case 'H':
    case 'F':
      MoveCursor(slots[1] == 0 ? 1 : slots[1], slots[0] == 0 ? 1 : slots[0]);
      break;
    case 'J':
      if (slots[0] == 2) ClearWindow();
      break;
    case 'K':
      ClearToLineEnd();
      break;
    case 'M':
      Rendition(slots);
      break;
    case 'S':
      w.saved = true;
      w.saved_x = static_cast<std::uint8_t>(CursorColumn());
      w.saved_y = static_cast<std::uint8_t>(CursorRow());
      break;
    case 'U':
      if (w.saved) MoveCursor(w.saved_x, w.saved_y);  // without a save: stays
      break;
    case '=':
    case '?': {
      ++w.pos;
      const std::int8_t mode = w.ReadNumber();
      if (w.empty()) return;
      if (Fold(w.at(0)) == 'H') {
        if (mode >= 0 && mode <= 3) {
          SetTextMode(static_cast<std::uint8_t>(mode));
        } else if (mode >= 4 && mode <= 6) {
          EnterCgaGraphics(static_cast<std::uint8_t>(mode));
        }
      }
      break;
    }
    default:
      break;
  }
  ++w.pos;  // the final character, whatever it was
}

}  // namespace

void InitAnsiDefaults() {
  ansi::BoldFlag = false;
  music::MusicState = MusicStateRecord{};
}

void AnsiWrite(const ShortString& text) {
  Work w;
  w.text = text;
  while (!w.empty()) {
    if (w.at(0) == kEsc) {
      ControlSequence(w);
    } else {
      WriteChar(w.at(0));
      ++w.pos;
    }
  }
}

void AnsiWriteLn(const ShortString& text) {
  AnsiWrite(text);
  WriteLineEnd();
}

}  // namespace appform
