// The terminal picture of the text screen and the difference writer.
#include <cstdlib>
#include <cstring>

#include "pc/cp437.h"
#include "pc/terminal.h"

namespace pc::term {

namespace {

int red(std::uint32_t rgb) { return int((rgb >> 16) & 0xFF); }
int green(std::uint32_t rgb) { return int((rgb >> 8) & 0xFF); }
int blue(std::uint32_t rgb) { return int(rgb & 0xFF); }

int distance(std::uint32_t a, std::uint32_t b) {
  int dr = red(a) - red(b), dg = green(a) - green(b), db = blue(a) - blue(b);
  return dr * dr + dg * dg + db * db;
}

// The 16 VGA text colours of the default palette, in VGA order.
constexpr std::uint32_t kVgaColours[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int nearest_level(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  return best;
}

std::uint32_t rgb_of(int r, int g, int b) { return std::uint32_t((r << 16) | (g << 8) | b); }

}  // namespace

int nearest_xterm256(std::uint32_t rgb) {
  int r = nearest_level(red(rgb)), g = nearest_level(green(rgb)), b = nearest_level(blue(rgb));
  int best = 16 + 36 * r + 6 * g + b;
  int best_d = distance(rgb, rgb_of(kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]));
  for (int i = 0; i < 24; ++i) {
    int v = 8 + 10 * i;
    int d = distance(rgb, rgb_of(v, v, v));
    if (d < best_d) {
      best_d = d;
      best = 232 + i;
    }
  }
  return best;
}

int nearest_ansi16(std::uint32_t rgb) {
  int best = 0;
  for (int i = 1; i < 16; ++i)
    if (distance(rgb, kVgaColours[i]) < distance(rgb, kVgaColours[best])) best = i;
  // VGA bit 0 is blue and bit 2 red; ANSI has them the other way round.
  return (best & 0xA) | ((best & 1) << 2) | ((best & 4) >> 2);
}

std::uint32_t colour_code(ColourDepth depth, std::uint32_t rgb) {
  rgb &= 0xFFFFFF;
  switch (depth) {
    case ColourDepth::Direct: return rgb;
    case ColourDepth::Xterm256: return std::uint32_t(nearest_xterm256(rgb));
    default: return std::uint32_t(nearest_ansi16(rgb));
  }
}

bool has_blinking_cells(const TextSnapshot& snap) {
  if (!snap.blink_enabled || snap.screen_off) return false;
  int n = snap.columns * snap.rows;
  for (int i = 0; i < n && i < 80 * 25; ++i)
    if (snap.cells[i].attr & 0x80) return true;
  return false;
}

void compose(const TextSnapshot& snap, ColourDepth depth, bool blink_visible, Screen& out) {
  out.columns = (snap.columns > 0 && snap.columns <= 80) ? snap.columns : 80;
  out.rows = (snap.rows > 0 && snap.rows <= 25) ? snap.rows : 25;
  std::uint32_t codes[16];
  for (int i = 0; i < 16; ++i) codes[i] = colour_code(depth, snap.colours[i]);
  const int n = out.columns * out.rows;
  if (snap.screen_off) {
    const std::uint32_t black = colour_code(depth, 0);
    for (int i = 0; i < n; ++i) out.cells[i] = Cell{32, black, black};
    out.cursor_visible = false;
    return;
  }
  for (int i = 0; i < n; ++i) {
    const TextCell& tc = snap.cells[i];
    const bool blinks = snap.blink_enabled && (tc.attr & 0x80);
    const int bg = snap.blink_enabled ? (tc.attr >> 4) & 7 : tc.attr >> 4;
    Cell& c = out.cells[i];
    c.ch = (blinks && !blink_visible) ? std::uint8_t(32) : tc.ch;
    c.fg = codes[tc.attr & 15];
    c.bg = codes[bg];
  }
  out.cursor_col = snap.cursor_col;
  out.cursor_row = snap.cursor_row;
  out.cursor_visible = snap.cursor_visible && snap.cursor_col >= 0 && snap.cursor_col < out.columns &&
                       snap.cursor_row >= 0 && snap.cursor_row < out.rows;
}

void OutBuf::put(const char* s) { put(s, std::strlen(s)); }

void OutBuf::put_number(unsigned v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) put(digits[--n]);
}

namespace {

// Bytes of an unsigned number in decimal.
std::size_t digits_of(unsigned v) {
  std::size_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// A sink that writes into an OutBuf or only counts what would be written.
struct Sink {
  OutBuf* out;
  std::size_t count = 0;
  void put(char c) {
    ++count;
    if (out) out->put(c);
  }
  void put(const char* s) {
    for (; *s; ++s) put(*s);
  }
  void put_number(unsigned v) {
    count += digits_of(v);
    if (out) out->put_number(v);
  }
};

// Blank glyphs show only their background, so their foreground may be anything.
bool blank_glyph(std::uint8_t ch) { return ch == 0 || ch == 32 || ch == 255; }

void sgr_colour(Sink& s, ColourDepth depth, bool foreground, std::uint32_t code, bool& first) {
  if (!first) s.put(';');
  first = false;
  switch (depth) {
    case ColourDepth::Direct:
      s.put(foreground ? "38;2;" : "48;2;");
      s.put_number((code >> 16) & 0xFF);
      s.put(';');
      s.put_number((code >> 8) & 0xFF);
      s.put(';');
      s.put_number(code & 0xFF);
      break;
    case ColourDepth::Xterm256:
      s.put(foreground ? "38;5;" : "48;5;");
      s.put_number(code & 0xFF);
      break;
    case ColourDepth::Ansi16:
      if (code < 8) s.put_number((foreground ? 30u : 40u) + code);
      else s.put_number((foreground ? 90u : 100u) + (code & 7));
      break;
    case ColourDepth::Ansi8:
      s.put_number((foreground ? 30u : 40u) + (code & 7));
      break;
  }
}

// Writes one cell at the pen and moves the pen on. A cell in the last column
// leaves the column unknown: the terminal may hold a pending wrap there.
// The colours of a board terminal: SGR 0 is the only way to turn bold or
// blink off, a bright foreground is bold, a bright background the blink
// attribute on its plain colour (iCE colours), else the plain colour.
void bbs_colours(Sink& s, const Dialect& d, Pen& pen, const Cell& c) {
  const std::uint32_t bg = d.ice_colours ? c.bg : (c.bg & 7);
  const bool fg_ok = pen.colours_known && (blank_glyph(c.ch) || pen.fg == c.fg);
  const bool bg_ok = pen.colours_known && pen.bg == bg;
  if (fg_ok && bg_ok) return;
  const std::uint32_t fg = fg_ok ? pen.fg : c.fg;
  const bool bold = (fg & 8) != 0, blink = (bg & 8) != 0;
  const bool reset = !pen.colours_known || (pen.bold && !bold) || (pen.blink && !blink);
  bool first = true;
  auto param = [&](unsigned v) {
    if (!first) s.put(';');
    first = false;
    s.put_number(v);
  };
  s.put("\x1b[");
  if (reset) param(0);
  if (bold && (reset || !pen.bold)) param(1);
  if (blink && (reset || !pen.blink)) param(5);
  if (reset || (fg & 7) != (pen.fg & 7)) param(30 + (fg & 7));
  if (reset || (bg & 7) != (pen.bg & 7)) param(40 + (bg & 7));
  s.put('m');
  pen.fg = fg;
  pen.bg = bg;
  pen.bold = bold;
  pen.blink = blink;
  pen.colours_known = true;
}

void emit_cell(Sink& s, const Dialect& d, Pen& pen, const Cell& cell, int columns) {
  // A full block as a blank on its colour, unless the terminal has no bright
  // backgrounds for a bright colour.
  const bool solid = d.glyphs != nullptr && d.glyphs[cell.ch].solid &&
                     (d.depth != ColourDepth::Ansi8 || (cell.fg & 8) == 0 || (d.bbs && d.ice_colours));
  const Cell c = solid ? Cell{32, cell.fg, cell.fg} : cell;
  const bool need_fg = !blank_glyph(c.ch) && (!pen.colours_known || pen.fg != c.fg);
  const bool need_bg = !pen.colours_known || pen.bg != c.bg;
  if (d.bbs) {
    bbs_colours(s, d, pen, c);
  } else if (need_fg || need_bg) {
    std::uint32_t fg = need_fg ? c.fg : pen.fg;
    bool want_bold = d.depth == ColourDepth::Ansi8 && need_fg && (fg & 8) != 0;
    if (d.depth == ColourDepth::Ansi8 && !need_fg) want_bold = pen.bold;
    s.put("\x1b[");
    bool first = true;
    if (d.depth == ColourDepth::Ansi8 && want_bold != pen.bold) {
      s.put(want_bold ? "1" : "22");
      first = false;
    }
    const bool same_base = d.depth == ColourDepth::Ansi8 && pen.colours_known && pen.fg <= 15 && (pen.fg & 7) == (c.fg & 7);
    if (need_fg && !same_base) sgr_colour(s, d.depth, true, c.fg, first);
    if (need_bg) sgr_colour(s, d.depth, false, c.bg, first);
    s.put('m');
    if (!pen.colours_known) {
      // Colours were unknown: a blank glyph set the background only.
      pen.fg = need_fg ? c.fg : 0xFFFFFFFFu;
    } else if (need_fg) {
      pen.fg = c.fg;
    }
    pen.bg = c.bg;
    pen.bold = want_bold;
    pen.colours_known = true;
  }
  if (solid) {
    s.put(' ');
  } else if (d.glyphs != nullptr) {
    const Glyph& g = d.glyphs[c.ch];
    const int want = g.alternate ? 1 : 0;
    if (pen.acs != want) {
      s.put(g.alternate ? d.alternate_on : d.alternate_off);
      pen.acs = want;
    }
    for (std::size_t i = 0; i < g.length && i < 4; ++i) s.put(g.bytes[i]);
  } else {
    char utf8[4];
    std::size_t n = cp437_to_utf8(c.ch, utf8);
    for (std::size_t i = 0; i < n; ++i) s.put(utf8[i]);
  }
  if (pen.col + 1 >= columns) {
    pen.col = -1;
    if (d.bbs) pen.row = -1;  // it may have moved to the next line at once
  } else {
    pen.col = pen.col + 1;
  }
}

void cup(Sink& s, int row, int col) {
  s.put("\x1b[");
  if (row != 0 || col != 0) s.put_number(unsigned(row + 1));
  if (col != 0) {
    s.put(';');
    s.put_number(unsigned(col + 1));
  }
  s.put('H');
}

void relative(Sink& s, int n, char final_byte) {
  s.put("\x1b[");
  if (n != 1) s.put_number(unsigned(n));
  s.put(final_byte);
}

// Moves the pen to (row, col) by the cheapest way: nothing, CR, CR LF, a
// relative move (along the row, or up or down and then along), rewriting the
// unchanged cells in between, or an absolute move.
void move_to(Sink& s, const Dialect& d, Pen& pen, int row, int col, const Screen& next) {
  if (pen.row == row && pen.col == col) return;
  enum Way { Absolute, CarriageReturn, NewLine, LineFeed, Forward, Back, Vertical, Rewrite } way = Absolute;
  Sink probe{nullptr};
  cup(probe, row, col);
  std::size_t best = probe.count;
  auto consider = [&](Way w, std::size_t cost) {
    if (cost < best) {
      best = cost;
      way = w;
    }
  };
  if (col == 0 && pen.row == row) consider(CarriageReturn, 1);
  if (col == 0 && pen.row >= 0 && pen.row + 1 == row) consider(pen.col == 0 ? LineFeed : NewLine, pen.col == 0 ? 1 : 2);
  if (pen.row >= 0 && pen.row != row && pen.col >= 0) {
    // Up or down by a relative move, then along the row (CR or relative).
    Sink v{nullptr};
    relative(v, std::abs(row - pen.row), row < pen.row ? 'A' : 'B');
    if (col == 0 && pen.col != 0) v.put('\r');
    else if (col != pen.col) relative(v, std::abs(col - pen.col), col > pen.col ? 'C' : 'D');
    consider(Vertical, v.count);
  }
  if (pen.row == row && pen.col >= 0) {
    if (pen.col < col) {
      Sink f{nullptr};
      relative(f, col - pen.col, 'C');
      consider(Forward, f.count);
      if (col - pen.col <= 8) {
        Sink r{nullptr};
        Pen p = pen;
        for (int c = pen.col; c < col; ++c) emit_cell(r, d, p, next.cells[row * next.columns + c], next.columns);
        consider(Rewrite, r.count);
      }
    } else {
      Sink b{nullptr};
      relative(b, pen.col - col, 'D');
      consider(Back, b.count);
    }
  }
  switch (way) {
    case Absolute: cup(s, row, col); break;
    case CarriageReturn: s.put('\r'); break;
    case NewLine: s.put("\r\n"); break;
    case LineFeed: s.put('\n'); break;
    case Forward: relative(s, col - pen.col, 'C'); break;
    case Back: relative(s, pen.col - col, 'D'); break;
    case Vertical:
      relative(s, std::abs(row - pen.row), row < pen.row ? 'A' : 'B');
      if (col == 0 && pen.col != 0) s.put('\r');
      else if (col != pen.col) relative(s, std::abs(col - pen.col), col > pen.col ? 'C' : 'D');
      break;
    case Rewrite:
      for (int c = pen.col; c < col; ++c) emit_cell(s, d, pen, next.cells[row * next.columns + c], next.columns);
      break;
  }
  pen.row = row;
  pen.col = col;
}

}  // namespace

namespace {

// Writes the cells of `next` that differ from `prev` (all of them when `full`).
void write_cells(Sink& s, const Screen* prev, const Screen& next, const Dialect& d, Pen& pen, int rows, int cols,
                 bool full) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const Cell& cell = next.cells[r * cols + c];
      if (!full && prev->cells[r * cols + c] == cell) continue;
      if (d.bbs && r == rows - 1 && c == cols - 1) continue;  // would scroll the screen up
      move_to(s, d, pen, r, c, next);
      emit_cell(s, d, pen, cell, cols);
    }
  }
}

}  // namespace

void write_screen(const Screen* prev, const Screen& next, const Dialect& d, Pen& pen, OutBuf& out) {
  Sink s{&out};
  const int cols = (next.columns > 0 && next.columns <= 80) ? next.columns : 80;
  const int rows = (next.rows > 0 && next.rows <= 25 && cols * next.rows <= 80 * 25) ? next.rows : 25;
  bool full = prev == nullptr || prev->columns != cols || prev->rows != rows;
  if (!full) {
    int changed = 0;
    for (int i = 0; i < rows * cols; ++i) changed += prev->cells[i] == next.cells[i] ? 0 : 1;
    full = changed * 2 > rows * cols;
  }
  if (full) {
    s.put("\x1b[m\x1b[H\x1b[2J");
    pen.row = 0;
    pen.col = 0;
    pen.colours_known = false;
    pen.bold = false;
    pen.blink = false;
    pen.acs = -1;
  }
  // When the cursor is to end where it starts, saving and restoring it (which
  // brings back the colours too) may be cheaper than moving back: both ways
  // are counted first and the cheaper one written.
  const bool cursor_stays = !full && next.cursor_visible && pen.row >= 0 && pen.col >= 0 &&
                            pen.row == next.cursor_row && pen.col == next.cursor_col;
  bool save = false;
  if (cursor_stays && d.save_position != nullptr && *d.save_position != 0 && d.restore_position != nullptr &&
      *d.restore_position != 0) {
    Sink moving{nullptr}, saving{nullptr};
    Pen p = pen;
    write_cells(moving, prev, next, d, p, rows, cols, full);
    move_to(moving, d, p, next.cursor_row, next.cursor_col, next);
    p = pen;
    saving.put(d.save_position);
    write_cells(saving, prev, next, d, p, rows, cols, full);
    saving.put(d.restore_position);
    save = saving.count < moving.count;
  }
  if (save) {
    const Pen start = pen;
    s.put(d.save_position);
    write_cells(s, prev, next, d, pen, rows, cols, full);
    s.put(d.restore_position);
    pen = start;
  } else {
    write_cells(s, prev, next, d, pen, rows, cols, full);
  }
  if (next.cursor_visible) {
    move_to(s, d, pen, next.cursor_row, next.cursor_col, next);
    if (pen.cursor_shown != 1) {
      s.put(d.show_cursor);
      pen.cursor_shown = 1;
    }
  } else if (pen.cursor_shown != 0) {
    s.put(d.hide_cursor);
    pen.cursor_shown = 0;
  }
}

}  // namespace pc::term
