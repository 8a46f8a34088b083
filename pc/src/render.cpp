// Drawing the VGA state the way the monitor would show it.
//
// Text modes: 25 rows of 16 scan lines, glyphs from plane 2, colours through
// the attribute palette into the DAC. Graphics: mode 13h linear through the
// DAC, the CGA modes from the odd/even-mapped memory at B800h.
#include "pc/render.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "pc/cp437.h"

namespace pc {
namespace {

constexpr int kTextRows = 25;
constexpr int kScanLines = 16;   // rows of the 16-line font that are shown
constexpr int kBlinkFrames = 16;  // attribute blink: 16 frames on, 16 off
constexpr int kCursorFrames = 8;  // cursor: 8 frames on, 8 off
constexpr int kCursorFirstLine = 14, kCursorLastLine = 15;

constexpr std::uint32_t rgba(std::uint32_t rgb) {
  // 0x00RRGGBB -> 0xAABBGGRR
  return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

std::uint32_t dac_rgba(const VgaState& v, std::uint8_t index) { return rgba(dac_to_rgb(v.dac[index])); }

void size_frame(Frame& out, int w, int h) {
  out.width = w;
  out.height = h;
  out.pixels.resize(std::size_t(w) * std::size_t(h));
}

int text_columns(const VgaState& v) { return v.columns() == 40 ? 40 : 80; }

bool blink_phase_on(std::uint64_t frame) { return (frame / kBlinkFrames) % 2 == 0; }
bool cursor_phase_on(std::uint64_t frame) { return (frame / kCursorFrames) % 2 == 0; }

// The byte a CPU reads at offset `o` of the B800h window with odd/even
// addressing: even offsets in plane 0, odd in plane 1, plane address o >> 1.
std::uint8_t odd_even_byte(const VgaState& v, std::uint32_t o) {
  o &= 0xFFFFu;
  return v.vram[4 * std::size_t(o >> 1) + (o & 1u)];
}

void render_text(const Machine& m, Frame& out, bool nine_dot) {
  const VgaState& v = m.vga();
  const int cols = text_columns(v);
  const int dot_scale = cols == 40 ? 2 : 1;
  const int cell_dots = nine_dot ? 9 : 8;
  const int cell_w = cell_dots * dot_scale;
  const int width = cols * cell_w;
  size_frame(out, width, kTextRows * kScanLines);

  std::uint32_t colour[16];
  for (int c = 0; c < 16; ++c) colour[c] = dac_rgba(v, v.attr_palette[std::size_t(c)]);

  const std::uint64_t frame = m.frame_number();
  const bool blink_on = blink_phase_on(frame);
  const int cursor_row = v.cursor_row(), cursor_col = v.cursor_col();
  const bool cursor_on = v.cursor_visible() && cursor_phase_on(frame) && cursor_row < kTextRows && cursor_col < cols;
  const std::uint8_t bg_mask = v.blink_enabled ? 0x07 : 0x0F;

  std::uint32_t* const pixels = out.pixels.data();
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const std::size_t cell = std::size_t(row * cols + col);
      const std::uint8_t ch = v.vram[4 * cell];
      const std::uint8_t attr = v.vram[4 * cell + 1];
      const std::uint32_t bg = colour[(attr >> 4) & bg_mask];
      const std::uint32_t fg_real = colour[attr & 0x0F];
      const bool hidden = v.blink_enabled && (attr & 0x80) != 0 && !blink_on;
      const std::uint32_t fg = hidden ? bg : fg_real;
      const bool line_char = ch >= 0xC0 && ch <= 0xDF;
      const bool has_cursor = cursor_on && row == cursor_row && col == cursor_col;
      const std::size_t glyph = std::size_t(ch) * 32;

      for (int line = 0; line < kScanLines; ++line) {
        std::uint32_t* p = pixels + std::size_t(row * kScanLines + line) * std::size_t(width) +
                           std::size_t(col * cell_w);
        if (has_cursor && line >= kCursorFirstLine && line <= kCursorLastLine) {
          std::fill(p, p + cell_w, fg_real);
          continue;
        }
        const std::uint8_t bits = v.vram[4 * (glyph + std::size_t(line)) + 2];
        // Dots 0-7 from the glyph byte, bit 7 leftmost; the ninth repeats the
        // eighth for the line-drawing characters, else it is background.
        unsigned pattern = unsigned(bits) << 1;
        if (nine_dot && line_char) pattern |= bits & 1u;
        const int first_bit = nine_dot ? 8 : 7;
        if (!nine_dot) pattern >>= 1;
        for (int d = 0; d < cell_dots; ++d) {
          const std::uint32_t c = (pattern >> (first_bit - d)) & 1u ? fg : bg;
          if (dot_scale == 1) {
            *p++ = c;
          } else {
            p[0] = c;
            p[1] = c;
            p += 2;
          }
        }
      }
    }
  }
}

void render_mode13(const VgaState& v, Frame& out) {
  size_frame(out, 320, 200);
  std::uint32_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = dac_rgba(v, std::uint8_t(i));
  const std::uint8_t* src = v.vram.data();
  std::uint32_t* dst = out.pixels.data();
  for (std::size_t i = 0; i < 64000; ++i) dst[i] = lut[src[i]];
}

// CGA memory: 80 bytes per line, even lines from 0000h, odd lines from 2000h.
std::uint32_t cga_line_offset(int y) { return std::uint32_t(y & 1) * 0x2000u + std::uint32_t(y >> 1) * 80u; }

void render_cga4(const VgaState& v, Frame& out) {
  size_frame(out, 320, 200);
  // Pixel values 0-3 go through the attribute palette, where the colour
  // service keeps the background and the chosen three-colour set.
  std::uint32_t colour[4];
  for (int i = 0; i < 4; ++i) colour[i] = dac_rgba(v, v.attr_palette[std::size_t(i)]);

  std::uint32_t* dst = out.pixels.data();
  for (int y = 0; y < 200; ++y) {
    const std::uint32_t base = cga_line_offset(y);
    for (int bx = 0; bx < 80; ++bx) {
      const std::uint8_t b = odd_even_byte(v, base + std::uint32_t(bx));
      for (int s = 6; s >= 0; s -= 2) *dst++ = colour[(b >> s) & 3];
    }
  }
}

void render_cga6(const VgaState& v, Frame& out) {
  size_frame(out, 640, 200);
  // Pixel value 0 is black, 1 the foreground the colour service set.
  const std::uint32_t off = dac_rgba(v, v.attr_palette[0]);
  const std::uint32_t on = dac_rgba(v, v.attr_palette[1]);
  std::uint32_t* dst = out.pixels.data();
  for (int y = 0; y < 200; ++y) {
    const std::uint32_t base = cga_line_offset(y);
    for (int bx = 0; bx < 80; ++bx) {
      const std::uint8_t b = odd_even_byte(v, base + std::uint32_t(bx));
      for (int s = 7; s >= 0; --s) *dst++ = (b >> s) & 1 ? on : off;
    }
  }
}

void frame_size(const VgaState& v, bool nine_dot, int& w, int& h) {
  if (v.text_mode()) {
    w = nine_dot ? 720 : 640;
    h = 400;
  } else if (v.mode == 6) {
    w = 640;
    h = 200;
  } else {
    w = 320;
    h = 200;
  }
}

}  // namespace

std::uint32_t dac_to_rgb(const std::array<std::uint8_t, 3>& e) {
  auto eight = [](std::uint8_t c) { return (std::uint32_t(c & 0x3F) * 255u + 31u) / 63u; };
  return (eight(e[0]) << 16) | (eight(e[1]) << 8) | eight(e[2]);
}

void render_frame(const Machine& m, Frame& out, bool nine_dot) {
  const VgaState& v = m.vga();
  if (v.screen_off()) {
    int w = 0, h = 0;
    frame_size(v, nine_dot, w, h);
    size_frame(out, w, h);
    std::fill(out.pixels.begin(), out.pixels.end(), 0xFF000000u);
    return;
  }
  if (v.text_mode()) {
    render_text(m, out, nine_dot);
  } else if (v.mode == 0x13) {
    render_mode13(v, out);
  } else if (v.mode == 4 || v.mode == 5) {
    render_cga4(v, out);
  } else if (v.mode == 6) {
    render_cga6(v, out);
  } else {
    // A mode the model does not draw: a black picture of the usual size.
    size_frame(out, 320, 200);
    std::fill(out.pixels.begin(), out.pixels.end(), 0xFF000000u);
  }
}

bool text_snapshot(const Machine& m, TextSnapshot& out) {
  const VgaState& v = m.vga();
  if (!v.text_mode()) return false;
  const int cols = text_columns(v);
  out.columns = cols;
  out.rows = kTextRows;
  const std::size_t n = std::size_t(cols) * kTextRows;
  for (std::size_t i = 0; i < n; ++i) out.cells[i] = TextCell{v.vram[4 * i], v.vram[4 * i + 1]};
  for (std::size_t i = n; i < std::size(out.cells); ++i) out.cells[i] = TextCell{};
  for (int c = 0; c < 16; ++c) out.colours[c] = dac_to_rgb(v.dac[v.attr_palette[std::size_t(c)]]);
  out.cursor_col = v.cursor_col();
  out.cursor_row = v.cursor_row();
  out.cursor_visible = v.cursor_visible();
  out.blink_enabled = v.blink_enabled;
  out.blink_on = blink_phase_on(m.frame_number());
  out.screen_off = v.screen_off();
  return true;
}

namespace {

// Mode 13h, after indexed_changes took the picture: the rows it marks are
// drawn in place and compared with what they showed; the rest keep their
// pixels.
bool render_changes_mode13(RenderHistory& h) {
  const IndexedPicture& p = h.indexed;
  Frame& f = h.frame;
  const bool same_size = f.width == 320 && f.height == 200 && f.pixels.size() == 64000;
  if (!same_size) size_frame(f, 320, 200);
  h.changed.assign(200, 0);
  bool any = false;
  for (std::size_t y = 0; y < 200; ++y) {
    if (same_size && p.changed[y] == 0) continue;
    const std::uint8_t* src = p.indices.data() + y * 320;
    std::uint32_t* dst = f.pixels.data() + y * 320;
    std::uint32_t differs = same_size ? 0 : 1;
    for (std::size_t x = 0; x < 320; ++x) {
      const std::uint32_t c = p.colours[src[x]];
      differs |= c ^ dst[x];
      dst[x] = c;
    }
    if (differs == 0) continue;
    h.changed[y] = 1;
    any = true;
  }
  return any;
}

// Everything a text picture is drawn from, in one byte string: the planes of
// the first 8192 addresses (the cells and the font), the attribute palette,
// the DAC, the mode, blink and cursor with their phases, the cell width.
void text_inputs(const Machine& m, bool nine_dot, std::vector<std::uint8_t>& out) {
  const VgaState& v = m.vga();
  constexpr std::size_t kPlaneBytes = 4 * 8192;
  out.resize(kPlaneBytes + 16 + 768 + 6);
  std::uint8_t* p = out.data();
  std::memcpy(p, v.vram.data(), kPlaneBytes);
  p += kPlaneBytes;
  for (std::size_t i = 0; i < 16; ++i) *p++ = v.attr_palette[i];
  for (const auto& e : v.dac) {
    std::memcpy(p, e.data(), 3);
    p += 3;
  }
  const std::uint64_t frame = m.frame_number();
  *p++ = v.mode;
  *p++ = std::uint8_t(v.blink_enabled) | std::uint8_t(blink_phase_on(frame) << 1) | std::uint8_t(nine_dot << 2);
  *p++ = std::uint8_t(v.cursor_visible()) | std::uint8_t(cursor_phase_on(frame) << 1);
  *p++ = v.cursor_row();
  *p++ = v.cursor_col();
  *p++ = std::uint8_t(v.columns());
}

}  // namespace

bool indexed_changes(const Machine& m, IndexedPicture& p) {
  static_assert(VideoMemory::kLineBytes == 320);
  const VgaState& v = m.vga();
  if (v.mode != 0x13 || v.screen_off() || v.text_mode()) {
    p.valid = false;
    return false;
  }
  const bool fresh = !p.valid || p.indices.size() != 64000 || p.changed.size() != 200;
  const bool same_memory = !fresh && p.vram_id == v.vram.id();
  // The indices whose colour changed (none on a fresh picture: every row is marked).
  std::array<std::uint8_t, 256> recoloured{};
  bool any_recoloured = false;
  p.colours_changed = fresh;
  if (fresh || p.dac != v.dac) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t c = dac_rgba(v, std::uint8_t(i));
      recoloured[i] = c != p.colours[i];
      any_recoloured = any_recoloured || recoloured[i] != 0;
      p.colours[i] = c;
    }
    p.dac = v.dac;
    p.colours_changed = fresh || any_recoloured;
  }
  p.indices.resize(64000);
  p.changed.resize(200);
  for (std::size_t y = 0; y < 200; ++y) {
    const std::uint8_t* src = v.vram.data() + y * 320;
    std::uint8_t* row = p.indices.data() + y * 320;
    std::uint8_t changed = fresh ? 1 : 0;
    if (!fresh && (!same_memory || v.vram.written_since(y, p.vram_seen)) && std::memcmp(src, row, 320) != 0)
      changed = 1;
    if (changed != 0) {
      std::memcpy(row, src, 320);
    } else if (any_recoloured) {
      for (std::size_t x = 0; x < 320; ++x) changed |= recoloured[row[x]];
    }
    p.changed[y] = changed;
  }
  p.valid = true;
  p.vram_id = v.vram.id();
  p.vram_seen = v.vram.writes();
  return true;
}

bool render_changes(const Machine& m, RenderHistory& h, bool nine_dot) {
  if (indexed_changes(m, h.indexed)) {
    h.text_inputs.clear();
    return render_changes_mode13(h);
  }
  const VgaState& v = m.vga();

  // A text screen drawn from the same inputs as before looks the same.
  if (v.text_mode() && !v.screen_off()) {
    text_inputs(m, nine_dot, h.text_scratch);
    const bool same = !h.text_inputs.empty() && h.text_inputs == h.text_scratch &&
                      h.changed.size() == std::size_t(h.frame.height);
    std::swap(h.text_inputs, h.text_scratch);
    if (same) {
      std::fill(h.changed.begin(), h.changed.end(), std::uint8_t(0));
      return false;
    }
  } else {
    h.text_inputs.clear();
  }
  Frame& now = h.scratch;
  render_frame(m, now, nine_dot);
  Frame& f = h.frame;
  const std::size_t w = std::size_t(now.width);
  const std::size_t rows = std::size_t(now.height);
  const bool same_size = f.width == now.width && f.height == now.height && f.pixels.size() == now.pixels.size();
  h.changed.assign(rows, 1);
  bool any = !same_size && rows > 0;
  if (same_size) {
    for (std::size_t y = 0; y < rows; ++y) {
      const bool differs = std::memcmp(now.pixels.data() + y * w, f.pixels.data() + y * w, w * 4) != 0;
      h.changed[y] = differs ? 1 : 0;
      any = any || differs;
    }
  }
  std::swap(f, now);
  return any;
}

std::string text_row_utf8(const VgaState& vga, int row) {
  const int columns = vga.columns();
  std::string out;
  if (!vga.text_mode() || columns == 0 || row < 0 || row >= kTextRows) return out;
  std::size_t keep = 0;
  for (int col = 0; col < columns; ++col) {
    const std::uint8_t ch = vga.vram[4 * std::size_t(row * columns + col)];
    char buf[4];
    out.append(buf, cp437_to_utf8(ch, buf));
    if (ch != ' ' && ch != 0) keep = out.size();
  }
  out.resize(keep);
  return out;
}

}  // namespace pc
