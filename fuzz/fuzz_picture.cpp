// The recorder's picture reader (--picture) on any bytes as a PNG file.
// Whatever is accepted is a whole 320x200 picture whose every pixel has a
// palette entry; whatever is refused says why, after the file's name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> pixels, palette;
  std::string error;
  if (record::read_picture_png_bytes("f", bytes, pixels, palette, error)) {
    FUZZ_CHECK(pixels.size() == 320u * 200u);
    FUZZ_CHECK(palette.size() % 3 == 0 && palette.size() <= 3 * 256);
    for (const std::uint8_t p : pixels) FUZZ_CHECK(std::size_t(p) * 3 < palette.size());
  } else {
    FUZZ_CHECK(error.rfind("f: ", 0) == 0 && error.size() > 3);
  }
  return 0;
}
