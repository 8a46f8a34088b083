// VGA: registers, the memory window and plane mapping (see vga.h).
#include "vga.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "frame_timing.h"

namespace pc {

namespace {
// Every VideoMemory draws its id here, copies included, so two objects never share one even when
// their bytes match. The counter is atomic, so objects constructed on different threads still get
// distinct ids.
std::atomic<std::uint64_t> next_memory_id{1};
}

VideoMemory::VideoMemory() : id_(next_memory_id++) {}

// A copy takes over the contents with their whole write history, but under a fresh id.
VideoMemory::VideoMemory(const VideoMemory& other)
    : bytes_(other.bytes_), line_(other.line_), writes_(other.writes_), all_(other.all_), id_(next_memory_id++) {}

// The id stays and line_ is not copied. Instead the count goes one above both histories and into
// all_, one stamp for the whole contents: counts 5 and 9 give 10. That keeps the count rising even
// when the source has the lower one.
VideoMemory& VideoMemory::operator=(const VideoMemory& other) {
  if (this != &other) bytes_ = other.bytes_;
  writes_ = std::max(writes_, other.writes_) + 1;
  all_ = writes_;
  return *this;
}

// Marks each line touched by the range with one new count. Needs len of at least 1 and a range
// inside the memory: a zero length would make at + len - 1 fall before the start, or wrap at 0.
// The callers here reject and clip before calling.
void VideoMemory::stamp(std::size_t at, std::size_t len) {
  const std::uint64_t now = ++writes_;
  for (std::size_t l = at / kLineBytes; l <= (at + len - 1) / kLineBytes; ++l) line_[l] = now;
}

void VideoMemory::write(std::size_t at, const std::uint8_t* src, std::size_t len) {
  if (at >= kSize || len == 0) return;
  len = std::min(len, kSize - at);
  std::memcpy(bytes_.data() + at, src, len);
  stamp(at, len);
}

void VideoMemory::fill(std::size_t at, std::size_t len, std::uint8_t v) {
  if (at >= kSize || len == 0) return;
  len = std::min(len, kSize - at);
  std::memset(bytes_.data() + at, v, len);
  stamp(at, len);
}

// The length is clipped against the end of both ranges. They may overlap, hence memmove, and only
// the destination is stamped because the source keeps its bytes.
void VideoMemory::move(std::size_t to, std::size_t from, std::size_t len) {
  if (to >= kSize || from >= kSize || len == 0) return;
  len = std::min({len, kSize - to, kSize - from});
  std::memmove(bytes_.data() + to, bytes_.data() + from, len);
  stamp(to, len);
}

unsigned cursor_location(const VgaState& g) { return unsigned(g.crtc[0x0E]) << 8 | g.crtc[0x0F]; }

// The location is a 16-bit cell number, which can lie far past the screen; the row is capped at
// 255 to fit its byte rather than wrap to a visible row. Location 82 with 80 cells a row is row 1,
// column 2.
std::uint8_t VgaState::cursor_row() const {
  return std::uint8_t(std::min(255u, cursor_location(*this) / unsigned(cells_per_row())));
}

std::uint8_t VgaState::cursor_col() const { return std::uint8_t(cursor_location(*this) % unsigned(cells_per_row())); }

bool VgaState::cursor_visible() const { return text_mode() && (crtc[0x0A] & 0x20) == 0; }

// Inverse of cursor_row and cursor_col for columns within the row. Row 24, column 79 of 80 is cell
// 1999, 07CFh, stored as 07h and CFh.
void VgaState::place_cursor(unsigned row, unsigned col) {
  const unsigned cell = row * unsigned(cells_per_row()) + col;
  crtc[0x0E] = std::uint8_t(cell >> 8);
  crtc[0x0F] = std::uint8_t(cell);
}

// Only bit 5 changes, so the cursor's start scan line in the low bits survives hiding and showing.
void VgaState::show_cursor(bool on) { crtc[0x0A] = std::uint8_t(on ? crtc[0x0A] & ~0x20 : crtc[0x0A] | 0x20); }

// Also covers graphics modes, where text is drawn as 8-pixel glyphs. It is used as a divisor, so
// it must never return 0, unlike columns().
int VgaState::cells_per_row() const {
  switch (mode) {
    case 0: case 1: case 4: case 5: case 0x13: return 40;
    default: return 80;
  }
}

int VgaState::columns() const {
  switch (mode) {
    case 0: case 1: return 40;
    case 2: case 3: case 7: return 80;
    default: return 0;
  }
}

// The retrace is placed at the start of each frame: the first kRetraceClocks clocks read 09h, the
// rest 00h.
std::uint8_t Vga::input_status(Clock now) {
  Clock start = start_of_frame(frame_at(now));
  return now - start < kRetraceClocks ? 0x09 : 0x00;
}

std::uint8_t Vga::in(std::uint16_t port, Clock now, bool& changed) {
  VgaState& g = state_;
  switch (port) {
    case 0x3DA: return input_status(now);
    case 0x3C4: return g.seq_index;
    case 0x3C5: return g.seq_index < g.seq.size() ? g.seq[g.seq_index] : 0xFF;
    case 0x3CE: return g.gc_index;
    case 0x3CF: return g.gc_index < g.gc.size() ? g.gc[g.gc_index] : 0xFF;
    case 0x3C7: return 0x03;
    case 0x3C8: return g.dac_write_index;
    case 0x3C9: {
      // The phase indexes three components, and the state can also be changed through state(), so
      // a stray value is brought back into range first.
      if (g.dac_read_phase > 2) g.dac_read_phase = 0;
      std::uint8_t v = g.dac[g.dac_read_index][g.dac_read_phase];
      if (++g.dac_read_phase == 3) {
        g.dac_read_phase = 0;
        ++g.dac_read_index;
      }
      // Set for each component, not just the third, since the phase alone is state too.
      changed = true;
      return v;
    }
    case 0x3D4: return g.crtc_index;
    case 0x3D5: return g.crtc_index < g.crtc.size() ? g.crtc[g.crtc_index] : 0xFF;
    default: return 0xFF;
  }
}

// An index can select a register that does not exist: the graphics index keeps four bits and the
// CRTC index all eight, so their data writes check the size and drop what lies beyond.
void Vga::out(std::uint16_t port, std::uint8_t value) {
  VgaState& g = state_;
  switch (port) {
    case 0x3C4: g.seq_index = value & 7; break;
    case 0x3C5: g.seq[g.seq_index & 7] = value; break;
    case 0x3CE: g.gc_index = value & 0x0F; break;
    case 0x3CF:
      if (g.gc_index < g.gc.size()) g.gc[g.gc_index] = value;
      break;
    case 0x3C7:
      g.dac_read_index = value;
      g.dac_read_phase = 0;
      break;
    case 0x3C8:
      g.dac_write_index = value;
      g.dac_write_phase = 0;
      break;
    case 0x3C9:
      if (g.dac_write_phase > 2) g.dac_write_phase = 0;
      // Components collect in the latch, six bits each, and reach the table together on the third
      // write, so no half-written colour is ever visible. Writing 5 to 3C8h, then 63, 0, 0 to 3C9h
      // makes entry 5 red and selects entry 6.
      g.dac_latch[g.dac_write_phase] = value & 0x3F;
      if (++g.dac_write_phase == 3) {
        g.dac_write_phase = 0;
        g.dac[g.dac_write_index] = g.dac_latch;
        ++g.dac_write_index;
      }
      break;
    case 0x3D4: g.crtc_index = value; break;
    case 0x3D5:
      if (g.crtc_index < g.crtc.size()) g.crtc[g.crtc_index] = value;
      break;
    default: break;
  }
}

void Vga::reset_crtc() {
  state_.crtc.fill(0);
  state_.crtc[0x0A] = 0x0D;  // cursor on scan lines 13-14
  state_.crtc[0x0B] = 0x0E;
}

// ------------------------------------------------------------ the window
void Vga::window(std::uint32_t& base, std::uint32_t& size) const {
  // The text modes' 0Eh gives case 3, 32 KB at B8000h; mode 13h's 05h gives case 1, 64 KB at
  // A0000h.
  switch ((state_.gc[6] >> 2) & 3) {
    case 0: base = 0xA0000, size = 0x20000; break;
    case 1: base = 0xA0000, size = 0x10000; break;
    case 2: base = 0xB0000, size = 0x8000; break;
    default: base = 0xB8000, size = 0x8000; break;
  }
}

// Video memory interleaves the planes: plane p of offset n is byte 4 * n + p. Chain-4 therefore
// addresses it directly, while odd/even takes the plane from the low address bit: offset 3 is byte
// 5, plane 1 of offset 1.
std::uint8_t Vga::plane_read(std::uint32_t o) const {
  const auto& v = state_.vram;
  if (chain4()) return v[o & 0x3FFFF];
  if (odd_even_read()) return v[4 * ((o >> 1) & 0xFFFF) + ((o & 1) | (state_.gc[4] & 2))];
  return v[4 * (o & 0xFFFF) + (state_.gc[4] & 3)];
}

void Vga::plane_write(std::uint32_t o, std::uint8_t value) {
  auto& v = state_.vram;
  std::uint8_t mask = state_.seq[2] & 0x0F;
  if (chain4()) {
    if (mask & (1u << (o & 3))) v.put(o & 0x3FFFF, value);
    return;
  }
  // An even address reaches planes 0 and 2, an odd one 1 and 3, as far as the map mask allows. The
  // text modes' mask of 3 is what keeps character writes out of the font in plane 2.
  if (odd_even_write()) {
    std::uint32_t a = 4 * ((o >> 1) & 0xFFFF);
    std::uint32_t p = o & 1;
    if (mask & (1u << p)) v.put(a + p, value);
    if (mask & (1u << (p + 2))) v.put(a + p + 2, value);
    return;
  }
  std::uint32_t a = 4 * (o & 0xFFFF);
  for (std::uint32_t p = 0; p < 4; ++p)
    if (mask & (1u << p)) v.put(a + p, value);
}

std::uint8_t Vga::cpu_read(std::uint32_t lin) const {
  std::uint32_t base, size;
  window(base, size);
  // The first test must come before the subtraction, which would wrap for an address below the
  // window.
  if (lin < base || lin - base >= size) return 0xFF;
  return plane_read(lin - base);
}

void Vga::cpu_write(std::uint32_t lin, std::uint8_t v) {
  std::uint32_t base, size;
  window(base, size);
  if (lin >= base && lin - base < size) plane_write(lin - base, v);
}

void Vga::cpu_write_run(std::uint32_t lin, const std::uint8_t* src, std::size_t len) {
  std::uint32_t base, size;
  window(base, size);
  for (std::size_t i = 0; i < len;) {
    std::uint32_t a = lin + std::uint32_t(i);
    // Skips the bytes that fall below the window. With the base at B8000h, four bytes from B7FFEh
    // drop two and write the other two at offset 0.
    if (a < base) {
      i += base - a;
      continue;
    }
    std::uint32_t o = a - base;
    if (o >= size) break;
    std::size_t run = std::min<std::size_t>(len - i, size - o);
    // Only with all four planes enabled is a chain-4 write a plain copy; otherwise the mask must
    // be applied to each byte.
    if (chain4() && (state_.seq[2] & 0x0F) == 0x0F) {
      state_.vram.write(o, src + i, run);
    } else {
      for (std::size_t j = 0; j < run; ++j) plane_write(o + std::uint32_t(j), src[i + j]);
    }
    i += run;
  }
}

void Vga::cpu_read_run(std::uint32_t lin, std::uint8_t* dst, std::size_t len) const {
  std::uint32_t base, size;
  window(base, size);
  for (std::size_t i = 0; i < len;) {
    std::uint32_t a = lin + std::uint32_t(i);
    if (a < base || a - base >= size) {
      // Bytes outside the window still fill their place in dst, so the caller gets len bytes in
      // every case.
      dst[i++] = 0xFF;
      continue;
    }
    std::uint32_t o = a - base;
    std::size_t run = std::min<std::size_t>(len - i, size - o);
    if (chain4()) {
      std::memcpy(dst + i, state_.vram.data() + o, run);
    } else {
      for (std::size_t j = 0; j < run; ++j) dst[i + j] = plane_read(o + std::uint32_t(j));
    }
    i += run;
  }
}

}  // namespace pc
