// The one UTF-8 decoder: the table of cases every reader of UTF-8 on the host
// side and in the tools now shares, and a check against the encoder over
// every sequence of up to three bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/utf8.h"

namespace {

// The whole of `bytes` decoded: "U+XXXX" a character, "bad N" N bytes
// skipped, "cut N" a character cut off after N bytes.
std::vector<std::string> decode_all(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    const pc::Utf8Char c = pc::decode_utf8(bytes);
    char word[16];
    switch (c.status) {
      case pc::Utf8Char::Status::Ok: std::snprintf(word, sizeof word, "U+%04X", unsigned(c.cp)); break;
      case pc::Utf8Char::Status::Malformed: std::snprintf(word, sizeof word, "bad %zu", c.length); break;
      case pc::Utf8Char::Status::CutOff: std::snprintf(word, sizeof word, "cut %zu", c.length); break;
    }
    out.emplace_back(word);
    if (c.length == 0 || c.length > bytes.size()) {
      ADD_FAILURE() << "length " << c.length << " of " << bytes.size();
      break;
    }
    bytes.remove_prefix(c.length);
  }
  return out;
}

TEST(Utf8, TableOfCases) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"ASCII", "A", {"U+0041"}},
      {"zero byte", std::string(1, '\0'), {"U+0000"}},
      {"two bytes", "\xC3\xA9", {"U+00E9"}},
      {"three bytes", "\xE2\x82\xAC", {"U+20AC"}},
      {"four bytes", "\xF0\x9F\x98\x80", {"U+1F600"}},
      {"last of two bytes", "\xDF\xBF", {"U+07FF"}},
      {"first of three bytes", "\xE0\xA0\x80", {"U+0800"}},
      {"before the surrogates", "\xED\x9F\xBF", {"U+D7FF"}},
      {"after the surrogates", "\xEE\x80\x80", {"U+E000"}},
      {"a noncharacter is a character", "\xEF\xBF\xBF", {"U+FFFF"}},
      {"first of four bytes", "\xF0\x90\x80\x80", {"U+10000"}},
      {"the last code point", "\xF4\x8F\xBF\xBF", {"U+10FFFF"}},
      // Overlong forms: each byte refused on its own.
      {"overlong space C0 A0", "\xC0\xA0", {"bad 1", "bad 1"}},
      {"overlong C1 BF", "\xC1\xBF", {"bad 1", "bad 1"}},
      {"overlong three bytes", "\xE0\x80\xA0", {"bad 1", "bad 1", "bad 1"}},
      {"overlong U+07FF", "\xE0\x9F\xBF", {"bad 1", "bad 1", "bad 1"}},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", {"bad 1", "bad 1", "bad 1", "bad 1"}},
      // Surrogates.
      {"surrogate U+D800", "\xED\xA0\x80", {"bad 1", "bad 1", "bad 1"}},
      {"surrogate U+DFFF", "\xED\xBF\xBF", {"bad 1", "bad 1", "bad 1"}},
      // Beyond U+10FFFF.
      {"U+110000", "\xF4\x90\x80\x80", {"bad 1", "bad 1", "bad 1", "bad 1"}},
      {"lead F5", "\xF5\x80\x80\x80", {"bad 1", "bad 1", "bad 1", "bad 1"}},
      {"lead FF", "\xFF", {"bad 1"}},
      {"lone continuation", "\x80", {"bad 1"}},
      // Cut off at the end of the text, and broken inside.
      {"cut after one of two", "\xC3", {"cut 1"}},
      {"cut after two of three", "\xE2\x82", {"cut 2"}},
      {"cut after three of four", "\xF0\x9F\x98", {"cut 3"}},
      {"cut after a character", "\xC3\xA9\xC3", {"U+00E9", "cut 1"}},
      {"broken by ASCII", "\xE2\x82" "A", {"bad 2", "U+0041"}},
      {"broken by a lead byte", "\xF0\x9F\xC3\xA9", {"bad 2", "U+00E9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.want) << c.what;
}

std::string encode(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

bool is_scalar(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Every sequence of one to three bytes decodes to a whole character exactly
// when it is the encoding of one; every code point of four bytes round-trips.
TEST(Utf8, AcceptsExactlyTheShortestEncodings) {
  long whole = 0;
  std::string s;
  for (unsigned len = 1; len <= 3; ++len) {
    for (unsigned long v = 0; v < (1UL << (8 * len)); ++v) {
      s.clear();
      for (unsigned k = 0; k < len; ++k) s += char((v >> (8 * (len - 1 - k))) & 0xFF);
      const pc::Utf8Char c = pc::decode_utf8(s);
      if (!c.ok() || c.length != len) continue;
      ++whole;
      ASSERT_TRUE(is_scalar(c.cp)) << v;
      ASSERT_EQ(encode(c.cp), s) << v;
    }
  }
  EXPECT_EQ(whole, 0x10000 - 0x800);  // U+0000-U+FFFF less the surrogates
  for (char32_t cp = 0x10000; cp <= 0x10FFFF; ++cp) {
    const pc::Utf8Char c = pc::decode_utf8(encode(cp));
    ASSERT_TRUE(c.ok() && c.length == 4 && c.cp == cp) << unsigned(cp);
  }
}

}  // namespace
