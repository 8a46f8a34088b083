// The platform demo's screen and key echo (see demo.h).
#include "demo.h"

#include <cstdio>

namespace pcdemo {

namespace {

constexpr int kColumns = 80, kRows = 25;
constexpr std::uint8_t kFrame = 0x1F;  // white on blue
constexpr std::uint8_t kText = 0x17;   // grey on blue

void put(pc::Machine& m, int row, int col, std::uint8_t ch, std::uint8_t attr) {
  // Cells outside the screen are dropped, so text that runs past column 79 is cut and does not
  // continue on the next row of video memory.
  if (row < 0 || row >= kRows || col < 0 || col >= kColumns) return;
  // One word a cell: the character in the low byte, the attribute in the high one. Row 21, column
  // 12 lies at (21 * 80 + 12) * 2 = 3384.
  m.write16(0xB800, std::uint16_t((row * kColumns + col) * 2), std::uint16_t(ch | (attr << 8)));
}

void text(pc::Machine& m, int row, int col, const char* s, std::uint8_t attr) {
  for (int i = 0; s[i] != 0; ++i) put(m, row, col + i, std::uint8_t(s[i]), attr);
}

// A box-wide rule: left and right joints, the line between.
void rule(pc::Machine& m, int row, std::uint8_t left, std::uint8_t line, std::uint8_t right) {
  put(m, row, 0, left, kFrame);
  for (int c = 1; c < kColumns - 1; ++c) put(m, row, c, line, kFrame);
  put(m, row, kColumns - 1, right, kFrame);
}

void draw_screen(pc::Machine& m) {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) put(m, r, c, ' ', kText);
  rule(m, 0, 0xC9, 0xCD, 0xBB);
  for (int r = 1; r < kRows - 1; ++r) {
    put(m, r, 0, 0xBA, kFrame);
    put(m, r, kColumns - 1, 0xBA, kFrame);
  }
  // The joints of these rules replace pieces of the side bars, so the bars have to be drawn first.
  rule(m, 2, 0xC7, 0xC4, 0xB6);
  rule(m, 11, 0xC7, 0xC4, 0xB6);
  rule(m, 20, 0xC7, 0xC4, 0xB6);
  rule(m, kRows - 1, 0xC8, 0xCD, 0xBC);
  text(m, 1, 2, "Platform demo: text screen, colours, code page 437 and keys.  Esc quits.", kFrame);

  // All 256 glyphs, 32 a row, each row labelled with its first code.
  for (int r = 0; r < 8; ++r) {
    char label[8];
    std::snprintf(label, sizeof label, "%02X", r * 32);
    text(m, 3 + r, 3, label, 0x1E);
    // Codes go straight to video memory, so control codes such as 0x0A show as glyphs too. Code
    // 0x41 stands in row 3 + 2, column 8 + 2 * 1.
    for (int i = 0; i < 32; ++i) put(m, 3 + r, 8 + 2 * i, std::uint8_t(r * 32 + i), kFrame);
  }

  // Every foreground on every background, shown as its attribute.
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      char hex[4];
      // Background 4 with foreground 14 gives 0x4E, shown in row 16, columns 45 to 47. Backgrounds
      // end at 7, which keeps bit 7, the blink bit, clear.
      std::uint8_t attr = std::uint8_t(bg << 4 | fg);
      std::snprintf(hex, sizeof hex, "%02X", attr);
      put(m, 12 + bg, 3 + 3 * fg, std::uint8_t(hex[0]), attr);
      put(m, 12 + bg, 4 + 3 * fg, std::uint8_t(hex[1]), attr);
      put(m, 12 + bg, 5 + 3 * fg, ' ', attr);
    }
  }
  text(m, 13, 56, "Blinking:", kText);
  text(m, 13, 66, "BLINK", 0xCE);
  text(m, 15, 56, "Keys are echoed", kText);
  text(m, 16, 56, "as key words:", kText);
  text(m, 17, 56, "scan code, then", kText);
  text(m, 18, 56, "character.", kText);
  text(m, 21, 2, "Last key:", 0x1E);
  text(m, 22, 2, "Before:", 0x1E);
}

// Echoes `key` on the "Last key" line and shifts it into the history.
void echo_key(pc::Machine& m, std::uint16_t key, std::uint16_t* history, int& count) {
  // Must not exceed the array demo_main passes in, which has 12 entries.
  constexpr int kHistory = 12;
  if (count == kHistory) {
    for (int i = 1; i < kHistory; ++i) history[i - 1] = history[i];
    --count;
  }
  history[count++] = key;
  char line[48];
  const unsigned ch = key & 0xFF;
  // Fixed-width fields make each line cover the one before without clearing.
  std::snprintf(line, sizeof line, "%04X  scan %02X  character %02X  ", unsigned(key), unsigned(key >> 8), ch);
  text(m, 21, 12, line, kFrame);
  put(m, 21, 44, ch != 0 ? std::uint8_t(ch) : std::uint8_t(' '), 0x1E);
  for (int i = 0; i < count - 1; ++i) {
    char word[8];
    // Newest first: count - 2 skips the key just stored, which the line above shows.
    std::snprintf(word, sizeof word, "%04X ", unsigned(history[count - 2 - i]));
    text(m, 22, 12 + 5 * i, word, kText);
  }
  m.int10_set_cursor(21, 46);
}

}  // namespace

int demo_main(pc::Machine& m) {
  m.int10_set_mode(3);
  draw_screen(m);
  m.int10_set_cursor(21, 12);
  std::uint16_t history[12] = {};
  int count = 0;
  for (;;) {
    std::uint16_t key = m.int16_read_key();
    if (m.break_flag()) return 255;  // flag left set: ended by Ctrl+Break
    // The whole word is compared: character 0x1B with another scan code is echoed instead.
    if (key == pc::key_word(pc::scan::Esc, 0x1B)) return 0;
    echo_key(m, key, history, count);
  }
}

}  // namespace pcdemo
