// The command-line conventions every executable of the package shares:
//   --help (or -h)  the usage on standard output, exit code 0
//   --version       "NAME (kelvast) VERSION" on standard output, exit code 0
//   anything else it does not know: one line on standard error, exit code 2
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "kelvast/version.h"

namespace kelvast {

inline constexpr int kUsageExit = 2;

// For an argument where an option may stand: after --help or --version, what
// was asked is printed and the exit code returned; anything else gives nothing.
inline std::optional<int> standard_option(const char* arg, const char* name, const char* usage) {
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
    std::fputs(usage, stdout);
  } else if (std::strcmp(arg, "--version") == 0) {
    std::printf("%s (kelvast) %s\n", name, kVersion);
  } else {
    return std::nullopt;
  }
  // A closed or full standard output is a failure, not an answer.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// "NAME: WHY (see NAME --help)" on standard error; returns the usage exit code.
inline int usage_error(const char* name, const std::string& why) {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", name, why.c_str(), name);
  return kUsageExit;
}

// For programs that take no arguments but the standard two: the exit code to
// end with at once, or nothing to go on.
inline std::optional<int> no_arguments(int argc, char** argv, const char* name, const char* usage) {
  if (argc < 2) return std::nullopt;
  if (auto code = standard_option(argv[1], name, usage)) return code;
  return usage_error(name, std::string("unknown argument ") + argv[1]);
}

}  // namespace kelvast
