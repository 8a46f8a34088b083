// The crunched-screen decoder: draws a picture straight into the text
// screen's cell buffer (80x25 cells, character then attribute), with any
// replaced field texts, leaving the console's cursor and attribute alone.
#include "appform/screen.h"

#include <string>
#include <vector>

#include "appform/console.h"

namespace appform {

namespace {
constexpr std::uint32_t kCells = 2000;
constexpr std::uint32_t kRowCells = 80;

// The replaced field texts, by field; empty: as built.
std::vector<std::string> FieldTexts;
}  // namespace

void SetScreenFieldText(std::uint16_t index, const std::string& text) {
  if (index >= ScreenFieldCount) return;
  if (FieldTexts.size() < ScreenFieldCount) FieldTexts.resize(ScreenFieldCount);
  std::string padded = text.substr(0, ScreenFields[index].width);
  padded.resize(ScreenFields[index].width, ' ');
  FieldTexts[index] = padded;
}

void RestoreScreenFields() { FieldTexts.clear(); }

void DecodeCrunchedScreen(const std::uint8_t* data, std::uint16_t length, std::uint16_t start) {
  if (length == 0 || data == nullptr) return;
  // Work on a copy of the cell buffer and write back only the span that
  // changed, so cells the picture does not cover keep what they held.
  std::uint8_t cells[2 * kCells];
  pc::Machine& m = ConsoleMachine();
  m.read_block(0xB800, 0, cells, sizeof cells);
  std::uint32_t first = kCells, last = 0;  // changed cells [first, last)

  std::uint32_t pos = start;
  std::uint32_t line = start;
  std::uint8_t attr = 0;
  auto put = [&](std::uint8_t ch, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i, ++pos) {
      if (pos >= kCells) continue;  // outside the buffer: keep counting
      cells[2 * pos] = ch;
      cells[2 * pos + 1] = attr;
      if (pos < first) first = pos;
      if (pos + 1 > last) last = pos + 1;
    }
  };

  std::uint32_t i = 0;
  while (i < length) {
    const std::uint8_t b = data[i++];
    if (b <= 15) {
      attr = static_cast<std::uint8_t>((attr & 0xF0) | b);
    } else if (b <= 23) {
      attr = static_cast<std::uint8_t>((attr & 0x8F) | ((b - 16) << 4));
    } else if (b == 24) {
      line += kRowCells;
      pos = line;
    } else if (b == 25) {
      if (length - i < 1) break;  // a run cut off by the length ends decoding
      put(' ', data[i++] + 1u);
    } else if (b == 26) {
      if (length - i < 2) break;
      const std::uint32_t count = data[i] + 1u;
      const std::uint8_t ch = data[i + 1];
      i += 2;
      put(ch, count);
    } else if (b == 27) {
      attr ^= 0x80;
    } else if (b >= 32) {
      put(b, 1);
    }  // 28-31: nothing
  }
  for (std::size_t f = 0; f < FieldTexts.size(); ++f) {
    if (FieldTexts[f].empty() || ScreenFields[f].screen != data) continue;
    for (std::uint32_t k = 0; k < FieldTexts[f].size(); ++k) {
      const std::uint32_t at = start + ScreenFields[f].cell + k;
      if (at >= kCells) break;
      cells[2 * at] = static_cast<std::uint8_t>(FieldTexts[f][k]);
      if (at < first) first = at;
      if (at + 1 > last) last = at + 1;
    }
  }
  if (first < last) m.write_block(0xB800, static_cast<std::uint16_t>(2 * first), cells + 2 * first, 2 * (last - first));
}

}  // namespace appform
