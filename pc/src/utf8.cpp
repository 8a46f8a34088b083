// The strict UTF-8 decoder (see pc/utf8.h).
#include "pc/utf8.h"

namespace pc {

namespace {

// A lead byte's character length, its payload bits and the range its second
// byte must lie in: narrower than 80-BF where a wider one would allow an
// overlong form (E0, F0), a surrogate (ED) or more than U+10FFFF (F4).
struct Lead {
  unsigned char first, last;  // lead bytes of this row
  std::size_t length;
  unsigned char mask;
  unsigned char second_lo, second_hi;
};
constexpr Lead kLeads[] = {
    {0xC2, 0xDF, 2, 0x1F, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0x0F, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x0F, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x0F, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x0F, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x07, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x07, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x07, 0x80, 0x8F},
};

}  // namespace

Utf8Char decode_utf8(std::string_view text) {
  Utf8Char out;
  if (text.empty()) return out;
  const auto b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) {
    out.status = Utf8Char::Status::Ok;
    out.cp = b;
    return out;
  }
  const Lead* lead = nullptr;
  for (const Lead& l : kLeads)
    if (b >= l.first && b <= l.last) lead = &l;
  if (lead == nullptr) return out;  // a continuation byte, C0, C1 or F5-FF
  char32_t cp = b & lead->mask;
  for (std::size_t i = 1; i < lead->length; ++i) {
    if (i == text.size()) {
      out.status = Utf8Char::Status::CutOff;
      out.length = i;
      return out;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    const unsigned char lo = i == 1 ? lead->second_lo : 0x80, hi = i == 1 ? lead->second_hi : 0xBF;
    if (c < lo || c > hi) {
      out.length = i;
      return out;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  out.status = Utf8Char::Status::Ok;
  out.cp = cp;
  out.length = lead->length;
  return out;
}

}  // namespace pc
