// Splits a fuzz input into the texts of at most 255 bytes that appform's
// console takes: each is one byte of flags, one of length, then its bytes (a
// last text may be shorter than its length says). Runs them one after another
// on one console, checking the console's promises after each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "appform/console.h"
#include "appform/pstring.h"
#include "appform/screen.h"
#include "fuzz_check.h"
#include "pc/machine.h"

namespace fuzz {

struct TextReader {
  const std::uint8_t* data;
  std::size_t size;

  // The next text and its flag byte, or false at the end of the input.
  bool next(appform::ShortString& text, std::uint8_t& flags) {
    if (size < 2) return false;
    flags = data[0];
    std::size_t n = data[1];
    data += 2;
    size -= 2;
    if (n > size) n = size;
    text = appform::ShortString();
    for (std::size_t i = 0; i < n; ++i) text.append(data[i]);
    data += n;
    size -= n;
    return true;
  }
};

// A text can take at most this long: a note lasts below 87.4 s with its dots
// and gap, and each character starts at most one note (or one bell).
inline constexpr pc::Clock kMaxClocksPerChar = pc::Clock(87400) * pc::kPitHz / 1000;

// The console's promises after any text: the cursor inside the window, the
// hardware cursor on it, the speaker off, the music settings in their ranges.
inline void check_console(pc::Machine& m) {
  const std::uint8_t mode = m.vga().mode;
  const int width = (mode == 0 || mode == 1 || mode == 4 || mode == 5) ? 40 : 80;
  FUZZ_CHECK(appform::CursorColumn() >= 1 && appform::CursorColumn() <= width);
  FUZZ_CHECK(appform::CursorRow() >= 1 && appform::CursorRow() <= 25);
  FUZZ_CHECK(m.vga().cursor_col() == appform::CursorColumn() - 1);
  FUZZ_CHECK(m.vga().cursor_row() == appform::CursorRow() - 1);
  FUZZ_CHECK(!m.speaker().on);
  const appform::MusicStateRecord& music = appform::music::MusicState;
  FUZZ_CHECK(music.Octave >= 1 && music.Octave <= 11);
  FUZZ_CHECK(music.Style == 0.75 || music.Style == 0.875 || music.Style == 1.0);
  FUZZ_CHECK(music.Tempo == 120 || (music.Tempo >= 0 && music.Tempo <= 63.75));
  FUZZ_CHECK(music.CurrentDuration >= 0);
}

// Starts a console with the ANSI defaults and gives it each text of the input
// with `write(text, flags)`, one after another (settings carry over). After
// each, the text took no longer than its characters and `extra` more (a line
// end) can last, and the console kept its promises.
template <class Write>
void each_text_on_console(const std::uint8_t* data, std::size_t size, unsigned extra, Write write) {
  pc::Machine m;
  appform::StartConsole(m);
  appform::InitAnsiDefaults();
  TextReader in{data, size};
  appform::ShortString text;
  std::uint8_t flags = 0;
  while (in.next(text, flags)) {
    const pc::Clock before = m.now();
    write(text, flags);
    FUZZ_CHECK(m.now() - before <= kMaxClocksPerChar * (text.length + extra));
    check_console(m);
  }
}

}  // namespace fuzz
