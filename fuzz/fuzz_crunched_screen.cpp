// The crunched-screen decoder on any bytes, from any start cell. Input: the
// start cell (two bytes, little-endian), then the crunched data. The decoder
// may write only the character and attribute bytes of text cells from the
// start cell to the end of the screen, and leaves the cursor and the text
// attribute as they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "appform/console.h"
#include "appform/screen.h"
#include "fuzz_check.h"
#include "pc/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 > 65535) return 0;
  const auto start = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  const auto length = static_cast<std::uint16_t>(size - 2);

  pc::Machine m;
  appform::StartConsole(m);
  auto& vram = m.vga().vram;
  // A pattern in video memory, so that any write shows (one of the same value
  // is not seen; the pattern makes that rare).
  static const std::vector<std::uint8_t> pattern = [] {
    std::vector<std::uint8_t> p(pc::VideoMemory::kSize);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return p;
  }();
  vram.write(0, pattern.data(), pattern.size());
  const int x = appform::CursorColumn(), y = appform::CursorRow();
  const std::uint8_t attr = appform::console::TextAttribute;

  appform::DecodeCrunchedScreen(data + 2, length, start);

  // Text cell i is vram[4i] (character) and vram[4i + 1] (attribute): only
  // those of cells start to 1999 may change.
  const std::size_t first = std::min<std::size_t>(start, 2000);
  FUZZ_CHECK(std::equal(vram.begin(), vram.begin() + std::ptrdiff_t(4 * first), pattern.begin()));
  for (std::size_t cell = first; cell < 2000; ++cell)
    FUZZ_CHECK(vram[4 * cell + 2] == pattern[4 * cell + 2] && vram[4 * cell + 3] == pattern[4 * cell + 3]);
  FUZZ_CHECK(std::equal(vram.begin() + 8000, vram.end(), pattern.begin() + 8000));
  FUZZ_CHECK(appform::CursorColumn() == x && appform::CursorRow() == y);
  FUZZ_CHECK(appform::console::TextAttribute == attr);
  return 0;
}
