// The video BIOS, interrupt 10h (see video_bios.h).
#include "video_bios.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "memory.h"
#include "rom_fonts.h"
#include "vga.h"

namespace pc {
namespace {

// The standard 256-colour table of the VGA BIOS for mode 13h: 16 CGA colours,
// a grey ramp, nine runs of 24 hues, eight blacks.
std::array<std::array<std::uint8_t, 3>, 256> standard_dac() {
  std::array<std::array<std::uint8_t, 3>, 256> d{};
  static constexpr std::uint8_t cga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) d[i] = {cga[i][0], cga[i][1], cga[i][2]};
  static constexpr std::uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) d[16 + i] = {grey[i], grey[i], grey[i]};
  // Three groups of three rows: the peak level drops from 3Fh to 1Ch to 10h, and within a group
  // the floor rises, which makes the hues paler.
  static constexpr std::uint8_t levels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
      {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  // The walk around the colour wheel, as level numbers of red, green, blue.
  static constexpr std::uint8_t hue[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  // Entry 40 is run 0, hue 8: levels 4, 0, 0 of the first row give 63, 0, 0, pure red. The runs
  // end at entry 247, and the last eight stay black from the initialisation.
  for (int run = 0; run < 9; ++run)
    for (int h = 0; h < 24; ++h)
      d[32 + run * 24 + h] = {levels[run][hue[h][0]], levels[run][hue[h][1]], levels[run][hue[h][2]]};
  return d;
}

// Entry i of the 64 EGA colours: bits 0-2 blue, green, red at 2/3, bits 3-5 at 1/3.
std::array<std::uint8_t, 3> ega_colour(int i) {
  // Adds 42 for the strong bit and 21 for the weak one, at most 63. Entry 14h has bits 2 and 4
  // set, giving 42, 21, 0: brown.
  auto c = [i](int hi, int lo) { return std::uint8_t(((i >> hi) & 1) * 42 + ((i >> lo) & 1) * 21); };
  return {c(2, 5), c(1, 4), c(0, 3)};
}

// Entry i of the 200-line (CGA compatible) table: bits 0-2 the colour, bit 4 intensity.
std::array<std::uint8_t, 3> cga_colour_entry(int i) {
  // Moves the intensity from bit 4 to bit 3 to form a colour number 0-15; bits 3 and 5 of i are
  // ignored, so colours repeat through the table. Entry 16h becomes 14: 63, 63, 21, yellow.
  int c = (i & 7) | ((i & 0x10) >> 1);
  int r = (c & 4) ? 42 : 0, g = (c & 2) ? 42 : 0, b = (c & 1) ? 42 : 0;
  if (c == 6) g = 21;  // brown
  if (c & 8) r += 21, g += 21, b += 21;
  return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
}

}  // namespace

// Starts in 80-column text. on_mode_changed is still empty here, so this mode set notifies nobody.
// Both references are kept and must outlive this object.
VideoBios::VideoBios(Vga& vga, Memory& memory) : vga_(vga), memory_(memory) { set_mode(3); }

// Meaningful in text modes only: it says 80 for modes 4, 5 and 13h, which have 40 character
// columns. Code that also serves graphics uses screen_columns().
std::uint8_t VideoBios::text_columns() const { return vga_.state().mode <= 1 ? 40 : 80; }
bool VideoBios::graphics() const { return !vga_.state().text_mode(); }

int VideoBios::screen_columns() const { return vga_.state().cells_per_row(); }

// The cursor: the BIOS keeps its position (page 0) in the data area, where
// programs read it and every BIOS service takes it from; setting it also
// programs the CRTC cursor location, which the display follows.
std::uint8_t VideoBios::cursor_row() const { return memory_.ram8(bda::kCursorPos + 1); }
std::uint8_t VideoBios::cursor_col() const { return memory_.ram8(bda::kCursorPos); }

// Keeps the data area and the CRTC in step. Nothing is range-checked here, so later users of the
// position must allow for one off the screen.
void VideoBios::set_cursor(std::uint8_t row, std::uint8_t col) {
  memory_.set_ram8(bda::kCursorPos, col);
  memory_.set_ram8(bda::kCursorPos + 1, row);
  vga_.state().place_cursor(row, col);
}

void VideoBios::get_cursor(std::uint8_t& row, std::uint8_t& col) const {
  row = cursor_row();
  col = cursor_col();
}

// Each character owns 32 bytes of plane 2, of which the 8x16 font fills 16 and the rest are
// zeroed. Row 0 of character 65 goes from font byte 1040 to video byte 4 * 2080 + 2 = 8322.
void VideoBios::load_text_font() {
  auto& v = vga_.state().vram;
  for (std::uint32_t c = 0; c < 256; ++c)
    for (std::uint32_t r = 0; r < 32; ++r) v[4 * (32 * c + r) + 2] = r < 16 ? rom_fonts::kFont8x16[16 * c + r] : 0;
}

// An unsupported mode returns before anything changes. Otherwise registers, palette and memory
// come first, then the BIOS data, then the cursor, and the callback last, so that it sees the
// finished mode.
void VideoBios::set_mode(std::uint8_t requested) {
  std::uint8_t mode = requested & 0x7F;
  bool clear = (requested & 0x80) == 0;
  if (mode > 6 && mode != 0x13) return;  // not a mode of this adapter's BIOS
  VgaState& g = vga_.state();
  g.mode = mode;
  // Text: map mask 3 and odd/even addressing put characters in plane 0 and attributes in plane 1,
  // seen through the window at B8000h.
  g.seq = {0x03, 0x00, 0x03, 0x00, 0x03, 0, 0, 0};
  g.gc = {0, 0, 0, 0, 0, 0x10, 0x0E, 0x00, 0xFF};
  g.seq_index = g.gc_index = 0;
  g.cga_colour = 0;
  g.cga_palette = 0;
  g.blink_enabled = true;
  bool text = mode <= 3;
  std::uint8_t columns = 80;
  if (text) {
    if (mode <= 1) g.seq[1] = 0x08, columns = 40;
    // Palette entries index the 64 EGA colours loaded below: 0-7 map to themselves and 8-15 to
    // 38h-3Fh. Entry 6 is then replaced by 14h, because 6 would be a dark yellow instead of brown.
    for (std::size_t i = 0; i < 16; ++i) g.attr_palette[i] = std::uint8_t(i < 8 ? i : 0x30 + i);
    g.attr_palette[6] = 0x14;
    auto d = standard_dac();
    for (int i = 0; i < 64; ++i) d[i] = ega_colour(i);
    g.dac = d;
    load_text_font();
    // Blanks all 16384 cells behind the 32 KB window, not just the visible ones. Only planes 0 and
    // 1 are written, so the font just loaded stays.
    if (clear)
      for (std::size_t i = 0; i < 0x4000; ++i) g.vram[4 * i] = 0x20, g.vram[4 * i + 1] = 0x07;
  } else if (mode == 0x13) {
    // Chain-4 with all planes enabled makes the memory linear: the pixel at x, y is byte 320 * y +
    // x of the window at A0000h.
    g.seq = {0x03, 0x01, 0x0F, 0x00, 0x0E, 0, 0, 0};
    g.gc = {0, 0, 0, 0, 0, 0x40, 0x05, 0x0F, 0xFF};
    for (std::size_t i = 0; i < 16; ++i) g.attr_palette[i] = std::uint8_t(i);
    g.dac = standard_dac();
    columns = 40;
    if (clear) g.vram.fill(0, 64000, 0);
  } else {
    // CGA modes: odd/even at B800h like text, so CGA byte o is
    // vram[4 * (o >> 1) + (o & 1)]; colours through the attribute palette.
    g.seq = {0x03, mode == 6 ? std::uint8_t(0x01) : std::uint8_t(0x09), 0x03, 0x00, 0x02, 0, 0, 0};
    g.gc = {0, 0, 0, 0, 0, mode == 6 ? std::uint8_t(0x10) : std::uint8_t(0x30), 0x0F, 0x00, 0xFF};
    // Only the first 64 entries take the CGA table, since the attribute palettes set below stay
    // under that; the rest come from the standard table.
    for (int i = 0; i < 64; ++i) g.dac[i] = cga_colour_entry(i);
    auto rest = standard_dac();
    std::copy(rest.begin() + 64, rest.end(), g.dac.begin() + 64);
    if (mode == 6) {
      // Every nonzero entry becomes 17h, bright white, leaving black as the only other colour.
      g.attr_palette.fill(0x17);
      g.attr_palette[0] = 0;
      g.cga_colour = 15;
    } else {
      // Entries 1-3 are bright cyan, magenta and white, which is palette 1, so cga_palette is set
      // to match.
      static constexpr std::uint8_t p[16] = {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07,
                                             0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
      std::copy(std::begin(p), std::end(p), g.attr_palette.begin());
      g.cga_palette = 1;
    }
    columns = mode == 6 ? 80 : 40;
    if (clear)
      for (std::size_t i = 0; i < 0x4000; ++i) g.vram[4 * i] = 0, g.vram[4 * i + 1] = 0;
  }
  // Must precede set_cursor below, because it zeroes the whole CRTC, cursor location included.
  vga_.reset_crtc();
  memory_.set_ram8(bda::kVideoMode, mode);
  memory_.set_ram16(bda::kColumns, columns);
  // 4000 bytes for 80-column text, 2000 for 40 columns, 64000 for mode 13h and 16384 for the CGA
  // modes.
  memory_.set_ram16(bda::kPageSize, std::uint16_t(text ? columns * 25 * 2 : mode == 0x13 ? 0xFA00 : 0x4000));
  memory_.fill_ram(bda::kCursorPos, 16, 0);
  memory_.set_ram16(bda::kCursorShape, 0x0D0E);
  memory_.set_ram8(bda::kActivePage, 0);
  memory_.set_ram16(bda::kCrtcBase, 0x3D4);
  // The number of the last row, not the count of 25.
  memory_.set_ram8(bda::kRows, 24);
  memory_.set_ram8(bda::kCharHeight, mode == 0x13 || !text ? 8 : 16);
  set_cursor(0, 0);
  if (on_mode_changed) on_mode_changed();
}

// Draws an 8x8 glyph in a graphics mode; colour bit 7 XORs (CGA modes).
void VideoBios::draw_glyph(std::uint8_t ch, std::uint8_t colour, int col, int row) {
  const std::uint8_t* glyph = rom_fonts::kFont8x8 + 8 * ch;
  VgaState& g = vga_.state();
  auto& v = g.vram;
  // Mode 13h ignores this flag, since there all eight bits of colour are the pixel value.
  bool xr = (colour & 0x80) != 0;
  for (int y = 0; y < 8; ++y) {
    int line = row * 8 + y;
    std::uint8_t bits = glyph[y];
    if (g.mode == 0x13) {
      for (int x = 0; x < 8; ++x) {
        std::uint8_t px = (bits & (0x80 >> x)) ? colour : 0;
        v[std::size_t(line * 320 + col * 8 + x)] = px;
      }
      continue;
    }
    std::uint32_t rowbase = std::uint32_t((line & 1) * 0x2000 + (line >> 1) * 80);
    auto cga = [&](std::uint32_t o) -> std::uint8_t& { return v[4 * (o >> 1) + (o & 1)]; };
    if (g.mode == 6) {
      std::uint8_t& b = cga(rowbase + std::uint32_t(col));
      std::uint8_t px = (colour & 1) ? bits : 0;
      // With XOR, clear glyph bits leave the background alone and drawing the same glyph twice
      // restores it; without it the whole cell is overwritten.
      b = xr ? std::uint8_t(b ^ px) : px;
    } else {
      // Packs two bits a pixel, leftmost in the top bits, and stores the high byte first. Colour 2
      // with glyph row 81h gives 8002h, so bytes 80h and 02h.
      std::uint16_t word = 0;
      for (int x = 0; x < 8; ++x)
        if (bits & (0x80 >> x)) word = std::uint16_t(word | ((colour & 3) << (14 - 2 * x)));
      std::uint8_t hi = std::uint8_t(word >> 8), lo = std::uint8_t(word);
      std::uint8_t& b0 = cga(rowbase + std::uint32_t(col * 2));
      std::uint8_t& b1 = cga(rowbase + std::uint32_t(col * 2 + 1));
      b0 = xr ? std::uint8_t(b0 ^ hi) : hi;
      b1 = xr ? std::uint8_t(b1 ^ lo) : lo;
    }
  }
}

// Does not check col and row; callers keep them on the screen. Without with_attr a text cell keeps
// its attribute, so teletype output takes the colours already there. Graphics modes always draw in
// attr.
void VideoBios::put_char(std::uint8_t ch, std::uint8_t attr, int col, int row, bool with_attr) {
  if (graphics()) {
    draw_glyph(ch, attr, col, row);
    return;
  }
  auto& v = vga_.state().vram;
  std::size_t cell = std::size_t(row * text_columns() + col);
  v[4 * cell] = ch;
  if (with_attr) v[4 * cell + 1] = attr;
}

void VideoBios::scroll_up(std::uint8_t fill_attr) {
  auto& v = vga_.state().vram;
  if (!graphics()) {
    std::size_t cols = text_columns();
    // Copying upwards in memory order reads each row before it is overwritten. Only planes 0 and 1
    // move, because plane 2 holds the font.
    for (std::size_t i = 0; i < cols * 24; ++i) {
      v[4 * i] = v[4 * (i + cols)];
      v[4 * i + 1] = v[4 * (i + cols) + 1];
    }
    for (std::size_t i = cols * 24; i < cols * 25; ++i) v[4 * i] = 0x20, v[4 * i + 1] = fill_attr;
  } else if (vga_.state().mode == 0x13) {
    v.move(0, 320 * 8, 320 * 192);
    v.fill(320 * 192, 320 * 8, 0);
  } else {
    for (int bank = 0; bank < 2; ++bank) {
      for (std::uint32_t line = 0; line < 100; ++line) {
        for (std::uint32_t x = 0; x < 80; ++x) {
          std::uint32_t o = std::uint32_t(bank * 0x2000) + line * 80 + x;
          // Eight pixel lines are four in each bank, so the source lies 320 bytes on. The last
          // four lines of a bank have no source and become 0.
          std::uint32_t from = o + 4 * 80;
          std::uint8_t value = line < 96 ? v[4 * (from >> 1) + (from & 1)] : 0;
          v[4 * (o >> 1) + (o & 1)] = value;
        }
      }
    }
  }
}

// Needs the cursor on the screen, which both callers ensure with clamp_cursor. The row then grows
// by at most one per call, so a single scroll is enough.
void VideoBios::tty(std::uint8_t ch, std::uint8_t colour) {
  int cols = screen_columns();
  const VgaState& g = vga_.state();
  int row = cursor_row(), col = cursor_col();
  switch (ch) {
    case 7: return;  // the bell: the console sounds its own
    case 8:
      if (col > 0) --col;
      break;
    case 10: ++row; break;
    case 13: col = 0; break;
    default:
      put_char(ch, colour, col, row, false);
      if (++col >= cols) col = 0, ++row;
      break;
  }
  if (row > 24) {
    // The new bottom row takes the attribute found at the cursor's new column in the old one, so
    // it must be read before scrolling. After a character at row 24, column 79, that is column 0.
    std::uint8_t attr = graphics() ? 0 : g.vram[4 * std::size_t(24 * text_columns() + col) + 1];
    scroll_up(attr);
    row = 24;
  }
  set_cursor(std::uint8_t(row), std::uint8_t(col));
}

// The stored position can be off the screen, as set_cursor accepts any bytes. A column too large
// moves the cursor to the last cell of the screen, not of its own row.
void VideoBios::clamp_cursor() {
  int cols = screen_columns();
  if (cursor_row() > 24 || cursor_col() >= cols) set_cursor(24, std::uint8_t(cols - 1));
}

void VideoBios::write_char_attr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) {
  int cols = screen_columns();
  int row = cursor_row(), col = cursor_col();
  // Unlike teletype, an off-screen cursor is not moved: nothing is written.
  if (row > 24 || col >= cols) return;
  // The BIOS writes on from the cursor without moving it; we stop at the end
  // of the screen.
  for (int i = 0; i < count; ++i) {
    if (row > 24) break;
    put_char(ch, attr, col, row, true);
    if (++col >= cols) col = 0, ++row;
  }
}

void VideoBios::teletype(std::uint8_t ch, std::uint8_t colour) {
  clamp_cursor();
  tty(ch, colour);
}

void VideoBios::dos_write_char(std::uint8_t ch) {
  clamp_cursor();
  if (ch == 9) {  // DOS expands tabs to the next multiple of eight
    // Writes at least one space, so column 8 goes on to 16. Both screen widths are multiples of
    // eight, so a tab near the edge ends at column 0 of the next row.
    do {
      tty(' ', 7);
    } while (cursor_col() % 8 != 0);
    return;
  }
  tty(ch, 7);
}

void VideoBios::set_colour(std::uint8_t bh, std::uint8_t bl) {
  VgaState& g = vga_.state();
  // Moves the intensity from bit 3 to bit 4, where cga_colour_entry expects it: colour 9 becomes
  // 11h.
  auto cga_index = [](int c) { return std::uint8_t((c & 7) | ((c & 8) << 1)); };
  if (bh == 0) {
    g.cga_colour = bl;
    if (g.mode == 4 || g.mode == 5) {
      // Background colour; bit 4 picks the bright foreground set.
      g.attr_palette[0] = cga_index(bl & 0x0F);
      std::uint8_t bright = (bl & 0x10) ? 0x10 : 0;
      // Keeps the hue bits and replaces only the intensity, so the palette chosen with bh 1
      // survives.
      for (int i = 1; i < 4; ++i) g.attr_palette[i] = std::uint8_t((g.attr_palette[i] & 0x07) | bright);
    } else if (g.mode == 6) {
      g.attr_palette[1] = cga_index(bl & 0x0F);  // the foreground of the 2-colour mode
    }
  } else if (bh == 1) {
    g.cga_palette = bl & 1;
    if (g.mode == 4 || g.mode == 5) {
      std::uint8_t bright = g.attr_palette[1] & 0x10;
      // Palette 0 gives 2, 4, 6 and palette 1 gives 3, 5, 7, plus 10h if the current set is
      // bright. Bright palette 1 is 13h, 15h, 17h, as set_mode loads it.
      for (int i = 1; i < 4; ++i) g.attr_palette[i] = std::uint8_t(2 * i + (bl & 1) + bright);
    }
  }
}

// Selector 4 points 1024 bytes into the 8x8 font, at character 128. Selectors not listed return
// 0:0 with 16 bytes a character, and bytes_per_char may be null.
FarPtr VideoBios::font_pointer(std::uint8_t selector, std::uint16_t* bytes_per_char) {
  FarPtr p{0, 0};
  std::uint16_t bpc = 16;
  switch (selector) {
    case 2: p = {rom_layout::kSegment, rom_layout::kFont8x14}, bpc = 14; break;
    case 3: p = {rom_layout::kSegment, rom_layout::kFont8x8}, bpc = 8; break;
    case 4: p = {rom_layout::kSegment, std::uint16_t(rom_layout::kFont8x8 + 128 * 8)}, bpc = 8; break;
    case 6: p = {rom_layout::kSegment, rom_layout::kFont8x16}, bpc = 16; break;
    default: break;
  }
  if (bytes_per_char) *bytes_per_char = bpc;
  return p;
}

}  // namespace pc
