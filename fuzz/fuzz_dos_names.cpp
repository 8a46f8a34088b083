// Fuzz target: any bytes as a DOS file or directory name give error 3 or steps
// that stay inside the DOS directory (pc/dos_names.h). The first byte picks
// file or directory; the rest is the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pc/dos_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool directory = (data[0] & 1) != 0;
  const char* name = reinterpret_cast<const char*>(data + 1);
  const pc::DosNameParts parts = pc::parse_dos_name(name, size - 1, directory);
  if (!parts.ok()) {
    if (parts.error != 3 || !parts.steps.empty()) std::abort();
    return 0;
  }
  int depth = 0;
  for (const std::string& step : parts.steps) {
    if (step == pc::kDosUp) {
      if (--depth < 0) std::abort();  // above the DOS directory
      continue;
    }
    if (step.empty() || step == "." || step.find('/') != std::string::npos || step.find('\0') != std::string::npos)
      std::abort();
    ++depth;
  }
  if (!directory && (parts.steps.empty() || parts.steps.back() == pc::kDosUp)) std::abort();
  return 0;
}
