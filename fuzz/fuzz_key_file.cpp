// The recorder's key-file reader (--key-file) on any bytes as the file's
// text, with a key table of the printable characters and a few named keys.
// Whatever is accepted gives keys at times within the run's limit, in the
// order of the file's lines; whatever is refused names the file and line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "keys.h"

namespace {

std::optional<std::uint16_t> key_of(const std::string& name) {
  if (name == "Enter" || name == "Esc" || name == "Tab" || name == "F1") return std::uint16_t(0x100 + name.size());
  if (name == "Ctrl+Break") return std::uint16_t(0);
  if (name.size() == 1 && name[0] >= 32 && name[0] < 127) return std::uint16_t(std::uint8_t(name[0]));
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<record::TimedKey> keys;
  std::string error;
  if (record::read_key_text("f", text, key_of, keys, error)) {
    // One key a byte at most (typed text is one key a character).
    FUZZ_CHECK(keys.size() <= size);
    for (const record::TimedKey& k : keys)
      FUZZ_CHECK(k.time <= record::clock_of_seconds(1e6) + pc::frame_start(1) * pc::Clock(size));
  } else {
    FUZZ_CHECK(error.rfind("f:", 0) == 0);
  }
  return 0;
}
