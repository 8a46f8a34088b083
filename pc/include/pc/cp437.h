// Code page 437: the PC's character set, as Unicode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// The glyph each byte shows on the PC screen, as a Unicode code point; 0 shows
// as a blank (U+0020), 1-31 and 127 as their symbols (smiley, card suits, ...).
extern const char32_t kCp437ToUnicode[256];

// The code page 437 byte for a code point, or -1 when there is none. Plain
// ASCII 32-126 maps to itself; the control pictures map to 1-31 and 127.
int unicode_to_cp437(char32_t cp);

// Appends the UTF-8 encoding of the glyph of `b`; returns the bytes written (1-4).
std::size_t cp437_to_utf8(std::uint8_t b, char* out);

}  // namespace pc
