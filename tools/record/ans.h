// A text screen as ANSI art: code page 437 bytes with SGR colours, row by
// row, then a SAUCE record that tells viewers the width, the font and
// whether attribute bit 7 is a bright background (iCE colours).
#pragma once

#include <cstdint>
#include <string>

#include "pc/render.h"

namespace record {

struct AnsInfo {
  std::string title;  // up to 35 characters (longer ones are cut)
  std::string group = "Kelvast";
  bool nine_dot = true;  // letter spacing the screen was shown with
};

// The file's bytes: the screen, an end-of-file mark and the SAUCE record.
std::string ans_bytes(const pc::TextSnapshot& snap, const AnsInfo& info);

// Writes them to `path` through a scratch file; false with `error` set.
bool write_ans(const std::string& path, const pc::TextSnapshot& snap, const AnsInfo& info, std::string& error);

// SAUCE fields as read back, for checks.
struct Sauce {
  std::string title, author, group, date, font;
  std::uint32_t file_size = 0;
  int data_type = 0, file_type = 0, columns = 0, rows = 0, flags = 0;
};
// The SAUCE record at the end of `bytes`; false when there is none.
bool parse_sauce(const std::string& bytes, Sauce& out);

}  // namespace record
