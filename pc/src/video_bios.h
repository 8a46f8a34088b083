// The video BIOS, interrupt 10h, as the programs call it:
//
//   AH=00h  set mode 00h-06h or 13h (bit 7 keeps video memory); loads the
//           registers, DAC, attribute palette and text font, and the BIOS data
//           (mode, columns, page size, cursor, character height)
//   AH=02h/03h  set/get the cursor of page 0 (BIOS data 0040:0050h)
//   AH=09h  character and attribute at the cursor, repeated; the cursor stays
//   AH=0Bh  CGA background/palette
//   AH=0Eh  teletype: bell, backspace, line feed, return; scrolls at row 25
//   AX=1130h  far pointer to a ROM font
// Graphics modes draw characters from the 8x8 ROM font.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/program.h"

namespace pc {

class Memory;
class Vga;

class VideoBios {
 public:
  VideoBios(Vga& vga, Memory& memory);

  void set_mode(std::uint8_t requested);
  void set_cursor(std::uint8_t row, std::uint8_t col);
  void get_cursor(std::uint8_t& row, std::uint8_t& col) const;
  void write_char_attr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count);
  // AH=0Eh; a cursor off the screen first moves to the last cell.
  void teletype(std::uint8_t ch, std::uint8_t colour);
  // DOS character output: teletype in light grey, tabs to the next multiple of eight.
  void dos_write_char(std::uint8_t ch);
  void set_colour(std::uint8_t bh, std::uint8_t bl);
  static FarPtr font_pointer(std::uint8_t selector, std::uint16_t* bytes_per_char);

  // Called after every mode set (not the one at power-on).
  std::function<void()> on_mode_changed;

 private:
  int screen_columns() const;
  std::uint8_t cursor_row() const;
  std::uint8_t cursor_col() const;
  std::uint8_t text_columns() const;
  bool graphics() const;
  void clamp_cursor();
  void load_text_font();
  void draw_glyph(std::uint8_t ch, std::uint8_t colour, int col, int row);
  void put_char(std::uint8_t ch, std::uint8_t attr, int col, int row, bool with_attr);
  void scroll_up(std::uint8_t fill_attr);
  void tty(std::uint8_t ch, std::uint8_t colour);

  Vga& vga_;
  Memory& memory_;
};

}  // namespace pc
