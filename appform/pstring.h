// Byte strings of at most 255 characters in code page 437, passed by value.
#pragma once

#include <cstdint>
#include <cstring>

namespace appform {

struct ShortString {
  std::uint8_t length = 0;
  std::uint8_t chars[255] = {};

  ShortString() = default;
  // From a NUL-terminated byte string; anything past 255 bytes is cut.
  ShortString(const char* s) {  // NOLINT: implicit on purpose, like a literal
    std::size_t n = std::strlen(s);
    if (n > 255) n = 255;
    std::memcpy(chars, s, n);
    length = static_cast<std::uint8_t>(n);
  }
  // Appends one byte unless full; returns false when it did not fit.
  bool append(std::uint8_t ch) {
    if (length == 255) return false;
    chars[length++] = ch;
    return true;
  }
  bool append(const ShortString& s) {
    bool all = true;
    for (int i = 0; i < s.length; ++i) all = append(s.chars[i]) && all;
    return all;
  }
  bool operator==(const ShortString& o) const {
    return length == o.length && std::memcmp(chars, o.chars, length) == 0;
  }
};

}  // namespace appform
