// The command-line conventions every executable of the package shares:
//   --help (or -h)  the usage on standard output, exit code 0
//   --version       "NAME (kelvast) VERSION" on standard output, exit code 0
//   anything wrong  one line on standard error, exit code 2
// The options themselves are read with the table of kelvast/options.h.
#pragma once

#include <cstdio>
#include <string>

#include "kelvast/version.h"

namespace kelvast {

inline constexpr int kUsageExit = 2;

// Writes `text` to standard output; the exit code of an answer: 0, or 1 when
// standard output is closed or full (a failure, not an answer).
inline int print_and_flush(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// "NAME: WHY (see NAME --help)" on standard error, on one line whatever WHY
// holds (control characters shown as \xNN); returns the usage exit code.
inline int usage_error(const char* name, const std::string& why) {
  std::string line;
  for (const char c : why) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      line += hex;
    } else {
      line += c;
    }
  }
  std::fprintf(stderr, "%s: %s (see %s --help)\n", name, line.c_str(), name);
  return kUsageExit;
}

}  // namespace kelvast
