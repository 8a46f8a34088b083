// Terminal bytes, decoded by libtermkey as for an xterm, to BIOS key words.
#include <gtest/gtest.h>

#include <string>

#include "pc/terminal.h"
#include "pc/terminal_keys.h"

namespace {

// Decodes `bytes` as one key the way the backend does (a lone Esc is forced
// out after the wait time) and translates it.
int decode(const std::string& bytes) {
  TermKey* tk = termkey_new_abstract("xterm", TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS);
  EXPECT_NE(tk, nullptr);
  termkey_set_canonflags(tk, TERMKEY_CANON_DELBS);
  termkey_push_bytes(tk, bytes.data(), bytes.size());
  TermKeyKey key;
  TermKeyResult r = termkey_getkey(tk, &key);
  if (r == TERMKEY_RES_AGAIN) r = termkey_getkey_force(tk, &key);
  int word = r == TERMKEY_RES_KEY ? pc::term::key_word_of(key) : -100;
  termkey_destroy(tk);
  return word;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  int word;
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
    {"f11_not_in_bios", "\x1b[23~", pc::term::kNoKey},
    {"shift_f1", "\x1b[1;2P", 0x5400},
    {"ctrl_f1", "\x1b[1;5P", 0x5E00},
    {"alt_f1", "\x1b[1;3P", 0x6800},
    {"shift_f10_as_csi", "\x1b[21;2~", 0x5D00},
    {"ctrl_left", "\x1b[1;5D", 0x7300},
    {"ctrl_a", "\x01", 0x1E01},
    {"ctrl_z", "\x1a", 0x2C1A},
    {"ctrl_c_breaks", "\x03", pc::term::kCtrlBreak},
    {"alt_x", "\x1bx", 0x2D00},
    {"alt_1", "\x1b" "1", 0x7800},
    {"e_acute", "\xc3\xa9", 0x0082},
    {"sharp_s", "\xc3\x9f", 0x00E1},
    {"one_half", "\xc2\xbd", 0x00AB},
    {"euro_has_no_byte", "\xe2\x82\xac", pc::term::kNoKey},
    {"keypad_0", "\x1bOp", 0x5230},
    {"keypad_7", "\x1bOw", 0x4737},
    {"keypad_enter", "\x1bOM", 0x1C0D},
    {"keypad_plus", "\x1bOk", 0x4E2B},
    {"keypad_minus", "\x1bOm", 0x4A2D},
    {"focus_report", "\x1b[I", pc::term::kNoKey},
};

class TerminalKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, DecodesToBiosKeyWord) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(decode(c.bytes), c.word) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalKeys, testing::ValuesIn(kKeys),
                         [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST(TerminalKeyScanCodes, EveryPrintableAsciiHasAKey) {
  for (char32_t c = 0x20; c < 0x7F; ++c) EXPECT_NE(pc::term::scan_code_of_ascii(c), 0u) << int(c);
  EXPECT_EQ(pc::term::scan_code_of_ascii(U'\x7f'), 0u);
}

}  // namespace
