// DOS file names taken apart into steps from the DOS directory (see pc/dos_names.h).
#include "pc/dos_names.h"

#include "pc/cp437.h"

namespace pc {

DosNameParts parse_dos_name(const char* name, std::size_t len, bool directory) {
  DosNameParts out;
  auto refuse = [&out] {
    out.error = 3;
    out.steps.clear();
    return out;
  };
  if (name == nullptr) return refuse();
  std::size_t end = 0;
  while (end < len && name[end] != 0) ++end;
  std::size_t i = 0;
  if (end >= 2 && name[1] == ':' && (name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') i = 2;

  int depth = 0;  // directories below the DOS directory after the steps so far
  std::string part;
  auto finish_part = [&]() -> bool {
    if (part.size() > kHostNameMax) return false;
    if (part.empty() || part == ".") {
      part.clear();
      return true;
    }
    if (part == kDosUp) {
      if (depth == 0) return false;  // above the root of the drive
      --depth;
    } else {
      ++depth;
    }
    out.steps.push_back(std::move(part));
    part.clear();
    return true;
  };

  bool trailing_separator = false;
  for (; i < end; ++i) {
    auto b = static_cast<std::uint8_t>(name[i]);
    if (b < 0x20 || b == '*' || b == '?') return refuse();
    if (b == '\\' || b == '/') {
      if (!finish_part()) return refuse();
      trailing_separator = true;
      continue;
    }
    trailing_separator = false;
    if (b < 0x80) {
      part += char(b);
    } else {
      char buf[4];
      part.append(buf, cp437_to_utf8(b, buf));
    }
  }
  // "." or ".." as the last component name a directory, not a file.
  const bool ends_in_dot = part == "." || part == kDosUp;
  if (!finish_part()) return refuse();
  if (!directory && (out.steps.empty() || trailing_separator || ends_in_dot)) return refuse();
  return out;
}

}  // namespace pc
