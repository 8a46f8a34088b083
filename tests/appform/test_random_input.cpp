// Seeded random input for the crunched-screen decoder and the ANSI interpreter
// with its music player: whatever the bytes, they write only where they may,
// keep the cursor in the window and the player's settings in range, leave the
// speaker off and take a bounded time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "support/seeded_random.h"

namespace appform_test {
namespace {

using test_support::Random;

// ---- crunched screens ----------------------------------------------------

// Mostly codes (colours, new lines, runs), the rest any byte.
std::uint8_t CrunchedByte(Random& r) {
  switch (r.below(6)) {
    case 0: return static_cast<std::uint8_t>(r.below(32));
    case 1: return static_cast<std::uint8_t>(24 + r.below(3));
    default: return r.byte();
  }
}

std::uint16_t RandomLength(Random& r) {
  switch (r.below(4)) {
    case 0: return static_cast<std::uint16_t>(r.below(4));
    case 1: return static_cast<std::uint16_t>(r.below(200));
    case 2: return static_cast<std::uint16_t>(r.below(5000));
    default: return static_cast<std::uint16_t>(r.below(65536));
  }
}

std::uint16_t RandomStart(Random& r) {
  switch (r.below(4)) {
    case 0: return static_cast<std::uint16_t>(r.below(2000));
    case 1: return static_cast<std::uint16_t>(1900 + r.below(200));  // around the buffer's end
    case 2: return static_cast<std::uint16_t>(65536 - 1 - r.below(300));
    default: return static_cast<std::uint16_t>(r.below(65536));
  }
}

TEST_F(ConsoleTest, RandomCrunchedScreensWriteOnlyCellsFromTheStartOn) {
  Random r(20240611);
  auto& vram = m.vga().vram;
  for (int round = 0; round < 300; ++round) {
    for (std::size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<std::uint8_t>(i * 7 + round);
    const std::vector<std::uint8_t> before(vram.begin(), vram.end());
    appform::MoveCursor(1 + static_cast<int>(r.below(80)), 1 + static_cast<int>(r.below(25)));
    appform::console::TextAttribute = r.byte();
    const int x = appform::CursorColumn(), y = appform::CursorRow();
    const std::uint8_t attr = appform::console::TextAttribute;
    const std::uint8_t hw_row = m.vga().cursor_row(), hw_col = m.vga().cursor_col();

    // Exactly `length` bytes on the heap, so that a read past them is caught.
    const std::uint16_t length = RandomLength(r);
    const std::uint16_t start = RandomStart(r);
    std::vector<std::uint8_t> data(length);
    for (std::uint8_t& b : data) b = CrunchedByte(r);
    appform::DecodeCrunchedScreen(data.data(), length, start);

    // Text cell i is vram[4i] (character) and vram[4i + 1] (attribute).
    for (std::size_t i = 0; i < vram.size(); ++i) {
      const std::size_t cell = i / 4;
      const bool writable = i % 4 < 2 && cell >= start && cell < 2000;
      if (!writable && vram[i] != before[i]) {
        FAIL() << "round " << round << " length " << length << " start " << start << ": vram byte " << i << " (cell "
               << cell << ") changed";
      }
    }
    ASSERT_EQ(appform::CursorColumn(), x);
    ASSERT_EQ(appform::CursorRow(), y);
    ASSERT_EQ(appform::console::TextAttribute, attr);
    ASSERT_EQ(m.vga().cursor_row(), hw_row);
    ASSERT_EQ(m.vga().cursor_col(), hw_col);
  }
}

// ---- ANSI text and music -------------------------------------------------

std::string Digits(Random& r, std::uint32_t most) {
  std::string d;
  const std::uint32_t n = r.below(most + 1);
  for (std::uint32_t i = 0; i < n; ++i) d += static_cast<char>('0' + r.below(10));
  return d;
}

void Add(appform::ShortString& s, const std::string& bytes) {
  for (char c : bytes) s.append(static_cast<std::uint8_t>(c));
}
void Add(appform::ShortString& s, char c) { s.append(static_cast<std::uint8_t>(c)); }

// A music text: notes with accidentals, own lengths and dots, the other
// commands with numbers of every size, and stray characters.
void AppendMusic(Random& r, appform::ShortString& s, int pieces) {
  for (int i = 0; i < pieces; ++i) {
    switch (r.below(8)) {
      case 0:
      case 1: {
        std::string note(1, r.pick("ABCDEFGabcdefg"));
        if (r.below(3) == 0) note += r.pick("+-#");
        if (r.below(2) == 0) note += Digits(r, 2);
        note += std::string(r.below(8) == 0 ? r.below(40) : r.below(3), '.');
        Add(s, note);
        break;
      }
      case 2: Add(s, r.pick("LlPp")); Add(s, Digits(r, 2)); break;
      case 3: Add(s, r.pick("Tt")); Add(s, Digits(r, 3)); break;
      case 4: Add(s, r.pick("Oo")); Add(s, r.pick("0123456789+-")); break;
      case 5: Add(s, r.pick("Mm")); Add(s, r.pick("NLSFBnlsfbX")); break;
      case 6: Add(s, r.pick("0123456789.+- ")); break;
      default: s.append(r.byte()); break;
    }
  }
}

// Text biased towards control sequences: whole ones and their pieces
// (introducers, numbers, separators, final letters) in any order, music,
// control characters, and now and then a mode change (rare, as it homes the
// cursor).
appform::ShortString RandomAnsi(Random& r) {
  appform::ShortString s;
  const std::uint32_t target = r.below(256);
  while (s.length < target) {
    const std::uint32_t w = r.below(100);
    if (w < 2) {
      Add(s, "\x1b[");
      Add(s, r.pick("=?"));
      Add(s, r.pick("01234567"));
      Add(s, r.pick("hHl"));
    } else if (w < 6) {
      Add(s, "\x1b[");
      Add(s, r.pick("Mm"));
      Add(s, r.pick("FBfb"));
      AppendMusic(r, s, static_cast<int>(r.below(40)));
      if (r.below(4) != 0) s.append(14);  // without it the music is text
    } else if (w < 30) {
      // A whole sequence, up to twelve numbers and a final letter.
      std::string seq = "\x1b[";
      const std::uint32_t numbers = r.below(8) == 0 ? r.below(13) : r.below(3);
      for (std::uint32_t i = 0; i < numbers; ++i) {
        if (i > 0) seq += ';';
        const std::uint32_t most = r.below(4) == 0 ? 7 : 2;
        seq += Digits(r, most);
      }
      Add(s, seq);
      Add(s, r.pick("ABCDHFJKMSUabcdhfjkmsuX"));
    } else if (w < 34) {
      Add(s, "\x1b");
    } else if (w < 36) {
      Add(s, "\x1b[");
    } else if (w < 42) {
      Add(s, Digits(r, r.below(4) == 0 ? 7 : 2));
    } else if (w < 50) {
      Add(s, ";");
    } else if (w < 62) {
      Add(s, r.pick("ABCDHFJKMSUabcdhfjkmsuXl=?"));
    } else if (w < 76) {
      Add(s, r.pick("\r\n\n\n\b\a\t"));
    } else if (w < 86) {
      s.append(r.byte());
    } else {
      Add(s, r.pick("Lorem ipsum dolor sit amet"));
    }
  }
  return s;
}

// The longest a text can take: a note is at most 2 x 32767 ms with all its
// dots and sounds for at least 3/4 of its time, so with its gap it lasts below
// 87.4 s, and every character can start at most one note (or one bell).
constexpr pc::Clock kMaxClocksPerChar = pc::Clock(87400) * pc::kPitHz / 1000;

void ExpectConsoleSane(pc::Machine& m, const appform::ShortString& text, int round) {
  const std::uint8_t mode = m.vga().mode;
  const int width = (mode == 0 || mode == 1 || mode == 4 || mode == 5) ? 40 : 80;
  const std::string where = "round " + std::to_string(round) + " length " + std::to_string(text.length);
  ASSERT_GE(appform::CursorColumn(), 1) << where;
  ASSERT_LE(appform::CursorColumn(), width) << where;
  ASSERT_GE(appform::CursorRow(), 1) << where;
  ASSERT_LE(appform::CursorRow(), 25) << where;
  ASSERT_EQ(m.vga().cursor_col(), appform::CursorColumn() - 1) << where;
  ASSERT_EQ(m.vga().cursor_row(), appform::CursorRow() - 1) << where;
  ASSERT_FALSE(m.speaker().on) << where;
  const appform::MusicStateRecord& music = appform::music::MusicState;
  ASSERT_GE(music.Octave, 1) << where;
  ASSERT_LE(music.Octave, 11) << where;
  ASSERT_TRUE(music.Style == 0.75 || music.Style == 0.875 || music.Style == 1.0) << where;
  ASSERT_TRUE(music.Tempo == 120 || (music.Tempo >= 0 && music.Tempo <= 63.75)) << where;
  ASSERT_GE(music.CurrentDuration, 0) << where;
}

TEST_F(ConsoleTest, RandomAnsiTextKeepsTheConsoleSaneAndEnds) {
  Random r(1987);
  // One console for all rounds: modes, attributes and music settings carry over.
  for (int round = 0; round < 3000; ++round) {
    const appform::ShortString text = RandomAnsi(r);
    const pc::Clock before = m.now();
    if (r.below(2) == 0) {
      appform::AnsiWrite(text);
    } else {
      appform::AnsiWriteLn(text);
    }
    ASSERT_LE(m.now() - before, kMaxClocksPerChar * (text.length + 2)) << "round " << round;
    ASSERT_NO_FATAL_FAILURE(ExpectConsoleSane(m, text, round));
  }
}

// Music texts straight to the player, including the tempos that make lengths
// uncomputable (000) or too long (001 to 007).
TEST_F(ConsoleTest, RandomMusicTextsKeepThePlayerInRange) {
  Random r(440);
  const char* const kTempos[] = {"T000", "T001", "T007", "T031", "T999", "T32", "T10", "T255"};
  for (int round = 0; round < 2000; ++round) {
    appform::ShortString text;
    if (r.below(2) == 0) {
      Add(text, kTempos[r.below(8)]);
    }
    AppendMusic(r, text, static_cast<int>(r.below(120)));
    const pc::Clock before = m.now();
    appform::PlayMusic(text);
    ASSERT_LE(m.now() - before, kMaxClocksPerChar * (text.length + 1)) << "round " << round;
    ASSERT_NO_FATAL_FAILURE(ExpectConsoleSane(m, text, round));
  }
}

}  // namespace
}  // namespace appform_test
