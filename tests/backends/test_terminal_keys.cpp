// Terminal bytes, decoded as for an xterm (and other terminals), to BIOS key words.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>
#include <string>

#include "pc/cp437.h"
#include "pc/terminal.h"
#include "pc/terminal_keys.h"

namespace {

// What a decoded key gives the machine: a key event, or nothing.
using Word = std::optional<pc::KeyEvent>;
const Word kNoEvent = std::nullopt;
const Word kBreak = pc::KeyEvent::ctrl_break();

// Decodes `bytes` as one key the way the backend does (a key cut short is
// forced out after the wait time) and translates it.
Word decode(const std::string& bytes, const char* term = "xterm") {
  pc::term::KeyReader reader = pc::term::KeyReader::for_terminal(term);
  EXPECT_EQ(reader.push(bytes.data(), bytes.size()), bytes.size());
  pc::term::Key key;
  using R = pc::term::KeyReader::Result;
  R r = reader.next(&key);
  if (r == R::Again) r = reader.force(&key);
  EXPECT_EQ(r, R::Key) << testing::PrintToString(bytes);
  return pc::term::key_event_of(key);
}

// Decodes all of `bytes` as the backend does: keys taken while complete, a
// key cut short forced out when no more come. Every key event, kNoEvent
// included, in order.
std::vector<Word> decode_all(pc::term::KeyReader& reader, const std::string& bytes) {
  using R = pc::term::KeyReader::Result;
  std::vector<Word> words;
  std::size_t at = 0;
  pc::term::Key key;
  for (int loop = 0; loop < 100000; ++loop) {
    at += reader.push(bytes.data() + at, bytes.size() - at);
    R r = reader.next(&key);
    if (r == R::Again && at == bytes.size()) r = reader.force(&key);
    if (r == R::Key) words.push_back(pc::term::key_event_of(key));
    else if (r == R::Empty && at == bytes.size()) break;
  }
  EXPECT_TRUE(reader.empty());
  return words;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  Word word;
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

const KeyCase kKeys[] = {
    {"a", "a", 0x1E61},
    {"A", "A", 0x1E41},
    {"q", "q", 0x1071},
    {"z", "z", 0x2C7A},
    {"m", "m", 0x326D},
    {"one", "1", 0x0231},
    {"zero", "0", 0x0B30},
    {"bang", "!", 0x0221},
    {"backslash", "\\", 0x2B5C},
    {"slash", "/", 0x352F},
    {"space", " ", 0x3920},
    {"enter", "\r", 0x1C0D},
    {"esc_alone", "\x1b", 0x011B},
    {"backspace_del", "\x7f", 0x0E08},
    {"backspace_bs", "\x08", 0x0E08},
    {"tab", "\t", 0x0F09},
    {"shift_tab", "\x1b[Z", 0x0F00},
    {"up", "\x1b[A", 0x4800},
    {"up_app", "\x1bOA", 0x4800},
    {"down", "\x1b[B", 0x5000},
    {"right", "\x1b[C", 0x4D00},
    {"left", "\x1b[D", 0x4B00},
    {"home", "\x1b[H", 0x4700},
    {"end", "\x1b[F", 0x4F00},
    {"home_vt", "\x1b[1~", 0x4700},
    {"end_vt", "\x1b[4~", 0x4F00},
    {"insert", "\x1b[2~", 0x5200},
    {"delete", "\x1b[3~", 0x5300},
    {"page_up", "\x1b[5~", 0x4900},
    {"page_down", "\x1b[6~", 0x5100},
    {"f1", "\x1bOP", 0x3B00},
    {"f4", "\x1bOS", 0x3E00},
    {"f5", "\x1b[15~", 0x3F00},
    {"f10", "\x1b[21~", 0x4400},
    {"f11_not_in_bios", "\x1b[23~", kNoEvent},
    {"shift_f1", "\x1b[1;2P", 0x5400},
    {"ctrl_f1", "\x1b[1;5P", 0x5E00},
    {"alt_f1", "\x1b[1;3P", 0x6800},
    {"shift_f10_as_csi", "\x1b[21;2~", 0x5D00},
    {"ctrl_left", "\x1b[1;5D", 0x7300},
    {"ctrl_a", "\x01", 0x1E01},
    {"ctrl_z", "\x1a", 0x2C1A},
    {"ctrl_c_breaks", "\x03", kBreak},
    {"alt_x", "\x1bx", 0x2D00},
    {"alt_1", "\x1b" "1", 0x7800},
    {"e_acute", "\xc3\xa9", 0x0082},
    {"sharp_s", "\xc3\x9f", 0x00E1},
    {"one_half", "\xc2\xbd", 0x00AB},
    {"euro_has_no_byte", "\xe2\x82\xac", kNoEvent},
    {"keypad_0", "\x1bOp", 0x5230},
    {"keypad_7", "\x1bOw", 0x4737},
    {"keypad_enter", "\x1bOM", 0x1C0D},
    {"keypad_plus", "\x1bOk", 0x4E2B},
    {"keypad_minus", "\x1bOm", 0x4A2D},
    {"focus_report", "\x1b[I", kNoEvent},
    // Sequences with a private marker or an intermediate byte are no keys.
    {"intermediate_up", "\x1b[*A", kNoEvent},
    {"intermediate_after_number", "\x1b[1 F", kNoEvent},
    {"c1_csi_intermediate", "\x9b*A", kNoEvent},
    {"esc_inside_the_sequence", "\x1b[*\x1b" "A", kNoEvent},
    {"marker_up", "\x1b[?A", kNoEvent},
    {"marker_f3", "\x1b[>1;2R", kNoEvent},
    {"marker_page_up", "\x1b[?5~", kNoEvent},
    {"sgr_mouse", "\x1b[<0;3;4M", kNoEvent},
};

class TerminalKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, DecodesToBiosKeyWord) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(decode(c.bytes), c.word) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalKeys, testing::ValuesIn(kKeys),
                         [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// Keys of other terminals, as their terminfo entries spell them.
TEST(TerminalKeys, OtherTerminalsKeyStrings) {
  struct Case {
    const char* term;
    std::string bytes;
    Word word;
  };
  const Case cases[] = {
      {"linux", "\x1b[[A", 0x3B00},       {"linux", "\x1b[[E", 0x3F00},    {"linux", "\x1b[1~", 0x4700},
      {"linux", "\x1b[A", 0x4800},        {"vt100", "\x1bOP", 0x3B00},     {"vt100", "\x1bOA", 0x4800},
      {"vt100", "\x1b[A", 0x4800},        {"rxvt", "\x1b[11~", 0x3B00},    {"rxvt", "\x1b[7~", 0x4700},
      {"tmux-256color", "\x1bOA", 0x4800}, {"tmux-256color", "\x1b[1~", 0x4700},
      {"xterm-256color", "\x1b[1;5D", 0x7300}, {"no-such-terminal", "\x1b[A", 0x4800},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes, c.term), c.word) << c.term << " " << testing::PrintToString(c.bytes);
}

// Byte strings that once crashed the key decoding or made it read memory it
// never wrote, fed in pieces with the forced reads a pause gives between
// them: no key but the typed ones comes out.
TEST(TerminalKeyStreams, OnceFatalSequencesGiveOnlyTheTypedKeys) {
  using R = pc::term::KeyReader::Result;
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // a pause after each
    std::vector<Word> words;
  };
  const Case cases[] = {
      {"c1_csi_run_then_bang_then_a", {std::string(20, '\x9b') + "!", "A"}, {0x0221, 0x1E41}},
      {"csi_empty_parameter_u", {"\x1b[;u"}, {}},
      {"csi_marker_c", {"\x1b[>C"}, {}},
      {"esc_bracket_then_key", {"\x1b[", "x"}, {0x011B, 0x1A5B, 0x2D78}},
      {"long_sequence_skipped", {"\x1b[" + std::string(300, '1'), std::string(100, ';') + "Ab"}, {0x3062}},
  };
  for (const Case& c : cases) {
    pc::term::KeyReader reader = pc::term::KeyReader::for_terminal("xterm-256color");
    std::vector<Word> words;
    pc::term::Key key;
    for (const std::string& piece : c.pieces) {
      std::size_t at = 0;
      for (int loop = 0; loop < 10000 && !(at == piece.size() && reader.empty()); ++loop) {
        at += reader.push(piece.data() + at, piece.size() - at);
        R r = reader.next(&key);
        if (r == R::Again && at == piece.size()) r = reader.force(&key);  // the pause
        if (r == R::Key && pc::term::key_event_of(key) != kNoEvent) words.push_back(pc::term::key_event_of(key));
        if (r == R::Empty && at == piece.size()) break;
      }
    }
    EXPECT_EQ(words, c.words) << c.name;
  }
}

TEST(TerminalKeyScanCodes, EveryPrintableAsciiHasAKey) {
  for (char32_t c = 0x20; c < 0x7F; ++c) EXPECT_NE(pc::scan_code_of_ascii(c), 0u) << int(c);
  EXPECT_EQ(pc::scan_code_of_ascii(U'\x7f'), 0u);
}

// Bytes around sequences that are no keys decode as they would alone: a 9Bh
// inside a UTF-8 character starts nothing, and the keys after such a sequence
// come through.
TEST(TerminalKeyStreams, UnknownSequencesLeaveTheOtherKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;  // each decoded alone gives the expected word
  };
  const Case cases[] = {
      {"utf8_ending_in_9b", "\xe2\x95\x9b*A", {"\xe2\x95\x9b", "*", "A"}},
      {"two_byte_utf8_ending_in_9b", "\xc3\x9b*A", {"\xc3\x9b", "*", "A"}},
      {"text_after_a_guarded_sequence", "\x1b[*Ab", {"\x1b[*A", "b"}},
      {"keys_after_a_marker", "\x1b[?1;2Rx\x1b[A", {"\x1b[?1;2R", "x", "\x1b[A"}},
  };
  for (const Case& c : cases) {
    pc::term::KeyReader reader = pc::term::KeyReader::for_terminal("xterm");
    std::vector<Word> want;
    for (const std::string& k : c.keys) want.push_back(decode(k));
    EXPECT_EQ(decode_all(reader, c.bytes), want) << c.name;
  }
}

// Every glyph of code page 437 typed as UTF-8 reads back as its own byte: the
// printable ASCII characters with their keys' scan codes, the rest without one.
TEST(TerminalKeyGlyphs, EveryGlyphReadsBackAsItsByte) {
  for (int b = 1; b < 256; ++b) {
    char utf8[4];
    const std::size_t n = pc::cp437_to_utf8(std::uint8_t(b), utf8);
    const Word w = decode(std::string(utf8, n));
    ASSERT_TRUE(w && !w->is_ctrl_break()) << b;
    EXPECT_EQ(w->word & 0xFF, b) << b;
    const unsigned scan = (b >= 0x20 && b < 0x7F) ? pc::scan_code_of_ascii(char32_t(b)) : 0;
    EXPECT_EQ(unsigned(w->word) >> 8, scan) << b;
  }
}

// Seeded random byte streams, biased towards escape sequences and UTF-8, read
// key by key as the backend reads them: every key gives a key word, nothing or
// Ctrl+Break.
TEST(TerminalKeyStreams, RandomBytesGiveKeyWordsOrNothing) {
  std::mt19937 g(2718);
  auto below = [&g](std::uint32_t n) { return std::uint32_t(g() % n); };
  pc::term::KeyReader reader = pc::term::KeyReader::for_terminal("xterm");
  int keys = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const std::uint32_t pieces = 1 + below(12);
    for (std::uint32_t i = 0; i < pieces; ++i) {
      switch (below(8)) {
        case 0: bytes += "\x1b["; break;
        case 1: bytes += below(2) ? "\x1bO" : "\x1b"; break;
        case 2:
          bytes += std::to_string(below(100));
          if (below(2) != 0) bytes += ';';
          break;
        case 3: bytes += "~ABCDFHPQRSZIOmMu"[below(17)]; break;
        case 4: {  // the glyph of a random byte, as UTF-8
          char utf8[4];
          bytes.append(utf8, pc::cp437_to_utf8(std::uint8_t(g()), utf8));
          break;
        }
        case 5: bytes += char(0x80 + below(0x75)); break;  // continuation and lead bytes alone
        default: bytes += char(g()); break;
      }
    }
    keys += int(decode_all(reader, bytes).size());
  }
  EXPECT_GT(keys, 2000);
}

// Decoded keys of every type with any code and modifiers, also values that
// the reader never gives (negative or huge function numbers and code points).
TEST(TerminalKeyStreams, AnyDecodedKeyGivesAKeyWordOrNothing) {
  std::mt19937 g(31415);
  using T = pc::term::Key::Type;
  for (int i = 0; i < 200000; ++i) {
    pc::term::Key key;
    key.type = T(g() % 4);
    switch (key.type) {
      case T::Char: key.ch = (g() % 4 == 0) ? char32_t(g()) : char32_t(g() % 0x11000); break;
      case T::Function: key.number = (g() % 4 == 0) ? int(std::int32_t(g())) : int(g() % 90) - 5; break;
      case T::Sym: key.sym = pc::term::Sym(g() % (int(pc::term::Sym::KpEquals) + 1)); break;
      default: key.number = int(std::int32_t(g())); break;
    }
    key.mods = int(g() % 8);
    (void)pc::term::key_event_of(key);  // any key, any value: no fault (the sanitizers watch)
  }
}

}  // namespace
