// The one UTF-8 decoder of the host side and the tools: strict, as the
// Unicode standard's table of well-formed byte sequences has it. Refused:
// overlong forms (C0 A0 for a space, E0 80 A0, ...), the surrogates
// U+D800-U+DFFF, anything beyond U+10FFFF, lone continuation bytes and the
// lead bytes C0, C1 and F5-FF.
#pragma once

#include <cstddef>
#include <string_view>

namespace pc {

struct Utf8Char {
  enum class Status {
    Ok,         // `cp` is the character, `length` its bytes (1-4)
    Malformed,  // no character here: skip `length` bytes (at least 1) and go on
    CutOff,     // the text ends inside a character (`length` bytes of it so far)
  };
  Status status = Status::Malformed;
  char32_t cp = 0;
  std::size_t length = 1;
  bool ok() const { return status == Status::Ok; }
};

// The character at the start of `text` (not empty). A malformed sequence is
// skipped as far as it looked like a character, so the byte that broke it
// starts the next try.
Utf8Char decode_utf8(std::string_view text);

}  // namespace pc
