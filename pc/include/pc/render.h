// Turning the VGA state into pictures: RGBA frames for windows, PNG and GIF
// recording, and a cell snapshot of the text screen for the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace pc {

// An RGBA picture, row-major, one 0xAABBGGRR word per pixel (bytes R, G, B, A
// in memory order).
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Draws what the monitor shows now: text modes from the font in plane 2 and the
// DAC through the attribute palette, with blink and cursor (720x400 with 9-dot
// cells, or 640x400 with 8-dot cells; 40-column modes at the same sizes);
// mode 13h at 320x200; CGA modes 4/5 at 320x200 and 6 at 640x200. A blanked
// screen (screen-off bit) is black.
void render_frame(const Machine& m, Frame& out, bool nine_dot = true);

// The mode-13h picture as its palette indices and their colours, for a
// scaler that converts only the rows it draws, and which rows changed since
// the call before. Owned by one caller; filled by indexed_changes.
struct IndexedPicture {
  std::vector<std::uint8_t> indices;         // 320x200, row-major
  std::array<std::uint32_t, 256> colours{};  // each index as an RGBA word (as Frame), through the DAC
  std::vector<std::uint8_t> changed;         // per row: 1 if it differs from the call before
  bool colours_changed = false;              // some colour differs from the call before
  bool valid = false;                        // the last call took a picture
  // What the picture was taken from: the DAC, and the video memory and its
  // write count then (only lines written since are compared again).
  std::array<std::array<std::uint8_t, 3>, 256> dac{};
  std::uint64_t vram_id = 0, vram_seen = 0;
};

// In mode 13h with the screen on: takes the picture into p and marks in
// p.changed the rows that differ from the call before: rows whose indices
// changed and rows holding an index whose colour changed (every row on the
// first call and after a call that took no picture). Only rows the memory's
// record says were written since are compared, all of them for another
// memory than before. Returns true then; in any other state returns false
// and leaves p invalid.
bool indexed_changes(const Machine& m, IndexedPicture& p);

// The picture as last drawn by render_changes, and what it was drawn from, so
// that the next call can tell (and in mode 13h draw) only what changed. Owned
// by one caller; `frame` must not be changed from outside.
struct RenderHistory {
  Frame frame;                        // the picture now shown
  std::vector<std::uint8_t> changed;  // per row of frame: 1 if it differs from the picture before
  IndexedPicture indexed;             // what the mode-13h picture was drawn from
  // What a text picture was drawn from (cells, font, colours, blink and
  // cursor); empty when the last picture was not a text screen.
  std::vector<std::uint8_t> text_inputs, text_scratch;
  Frame scratch;  // other modes: the new picture, before it is compared
};

// Draws what the monitor shows now into h.frame (as render_frame does) and
// marks in h.changed the rows that differ from the picture of the call before
// (every row when the size changed or on the first call). Returns whether any
// row changed. In mode 13h only the rows indexed_changes marks are drawn and
// compared; a text screen whose cells, font, colours,
// blink and cursor are all as before is not drawn again.
bool render_changes(const Machine& m, RenderHistory& h, bool nine_dot = true);

// 6-bit DAC entry to 8-bit RGB (v * 255 / 63, rounded).
std::uint32_t dac_to_rgb(const std::array<std::uint8_t, 3>& e);  // 0x00RRGGBB

struct TextCell {
  std::uint8_t ch = 32;
  std::uint8_t attr = 7;
};

// The text screen as cells, for the terminal backend.
struct TextSnapshot {
  int columns = 80;
  int rows = 25;
  TextCell cells[80 * 25];
  std::uint32_t colours[16];  // 0x00RRGGBB of attribute colours 0-15, through the DAC
  int cursor_col = 0, cursor_row = 0;
  bool cursor_visible = true;
  bool blink_enabled = true;  // attribute bit 7 blinks (else bright background)
  bool blink_on = true;       // blinking characters are visible in this phase
  bool screen_off = false;
};
// False (and `out` untouched) when the machine is not in a text mode.
bool text_snapshot(const Machine& m, TextSnapshot& out);

// Row `row` of the text screen as UTF-8, read from video memory itself (text
// cell i holds its character in vram[4 i]), so it can be read after the
// program has ended; trailing blanks (20h and 00h) trimmed. "" outside a text
// mode or for a row off the screen.
std::string text_row_utf8(const VgaState& vga, int row);

}  // namespace pc
