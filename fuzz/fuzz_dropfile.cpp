// Any bytes as a drop file of each format: parsed or refused with a reason,
// fields in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pc/board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pc::board::DropFile;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pc::board::dropfile_format("", text);
  for (DropFile::Format f : {DropFile::Format::Door32, DropFile::Format::DoorSys, DropFile::Format::DorInfo}) {
    // Fresh for each format, so a reason left by one refusal cannot pass for the next one's.
    DropFile d;
    std::string error;
    if (pc::board::parse_dropfile(text, f, d, error)) {
      if (d.seconds_left < 0 || d.seconds_left > 86400) std::abort();
      if (d.alias.size() > pc::board::kDropFileFieldMax || d.real_name.size() > pc::board::kDropFileFieldMax ||
          d.board.size() > pc::board::kDropFileFieldMax)
        std::abort();
      // The cast matters where char is signed: bytes 80h and up would be negative and count as
      // below 20h.
      for (char c : d.alias)
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
      // Handles 0 to 2 are the standard streams, so a remote caller must not get one; a negative
      // handle passes.
      if (d.connection != DropFile::Connection::Local && d.handle >= 0 && d.handle <= 2) std::abort();
    } else if (error.empty()) {
      std::abort();
    }
  }
  return 0;
}
