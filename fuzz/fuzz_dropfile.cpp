// Any bytes as a drop file: parsed or refused with a reason, fields in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pc/board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::board::DropFile d;
  std::string error;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (pc::board::parse_dropfile(text, d, error)) {
    if (d.minutes_left < 0 || d.minutes_left > 1440) std::abort();
    if (d.alias.size() > pc::board::kDropFileFieldMax || d.real_name.size() > pc::board::kDropFileFieldMax) std::abort();
    for (char c : d.alias)
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
