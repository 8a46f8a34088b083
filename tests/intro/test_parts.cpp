// The intro's replaced parts: the settings, script and tune files are read
// and checked against the ranges the program was written for, and a run
// uses what passed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "intro/data.h"
#include "intro/main.h"
#include "intro/music.h"
#include "intro/parts.h"
#include "pc/machine.h"

namespace {

// The accepted rows sit on both ends of each range. An empty field, a sign or a blank still counts
// as a field, so it is reported as out of range; only a wrong number of commas gives the message
// about three values.
TEST(ReplacedSettings, InRangeAcceptedOutOfRangeRefusedWithTheRange) {
  struct Case {
    const char* text;
    bool ok;
    // Searched for as a part of the error. An empty message is found in any string, so for
    // accepted rows only the result is really tested.
    const char* message;
  };
  const Case cases[] = {
      {"0,0,0", true, ""},
      {"3,10,10", true, ""},
      {"4,9,10", false, "the opening effect \"4\" is out of range (0-3)"},
      {"1,11,10", false, "the appear transition \"11\" is out of range (0-10)"},
      {"1,9,255", false, "the closing transition \"255\" is out of range (0-10)"},
      {"1,9", false, "three values A,B,C"},
      {"1,9,10,2", false, "three values A,B,C"},
      {"1,-1,10", false, "out of range (0-10)"},
      {"1,,10", false, "out of range (0-10)"},
      {"1, 9,10", false, "out of range (0-10)"},
  };
  for (const Case& c : cases) {
    intro::EffectSettingValues v{};
    std::string error;
    EXPECT_EQ(intro::parse_settings(c.text, v, error), c.ok) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
  }
  // Three different values show that each field lands in its own member and none are swapped.
  intro::EffectSettingValues v{};
  std::string error;
  ASSERT_TRUE(intro::parse_settings("2,5,7", v, error));
  EXPECT_EQ(v.opening, 2);
  EXPECT_EQ(v.appear, 5);
  EXPECT_EQ(v.closing, 7);
}

std::string script_bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A line break is dropped without leaving a blank, so ONE and TWO become ONETWO. An end mark
// already present is not doubled, and blanks after it go. Characters become single code page 437
// bytes, such as 0x82 for U+00E9, while commands and a doubled bracket pass through unchanged.
TEST(ReplacedScript, LinesJoinedCharactersInCodePage437EndMarkAdded) {
  struct Case {
    const char* text;
    const char* bytes;
  };
  const Case cases[] = {
      {"HELLO", "HELLO[END]"},
      {"ONE\nTWO\r\nTHREE [END]", "ONETWOTHREE [END]"},
      {"[Ti 8,32]A[[B [END]   ", "[Ti 8,32]A[[B [END]"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x96\x88", "\x82t\x82 \xDB[END]"},  // é and the full block
      {"[Tg 2,1,2,3,4,5,6,7,8]x", "[Tg 2,1,2,3,4,5,6,7,8]x[END]"},
      {"[Pc 255,63,63,63][Sw 65535][M 2][Tm 1,2,3,4,5,6,7,277]", "[Pc 255,63,63,63][Sw 65535][M 2][Tm 1,2,3,4,5,6,7,277][END]"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(intro::parse_script("s.txt", c.text, out, error)) << c.text << ": " << error;
    EXPECT_EQ(script_bytes(out), c.bytes) << c.text;
  }
}

// Positions are file:line:column, counted from 1, and point at the offending character rather than
// the start of the command. In the third row two blanks and "[Ti " fill columns 1 to 6, so the bad
// pattern 9 is at column 7.
TEST(ReplacedScript, ErrorsNameTheLineColumnAndWhatIsWrong) {
  struct Case {
    // A std::string rather than a C string, because one row holds a zero byte, given with its
    // explicit length, and another is built at run time.
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"ab\n[Tx 3]", "s.txt:2:3: unknown command [Tx"},
      {"[Q 1]", "s.txt:1:2: unknown command after \"[\""},
      {"ok\n\n  [Ti 9,3]", "s.txt:3:7: [Ti: pattern 9 is out of range (0-8)"},
      {"[Ti 8,32,1]", "s.txt:1:9: [Ti takes 2 numbers"},
      {"[Ti 8]", "s.txt:1:6: [Ti takes 2 numbers"},
      {"[Ti8,3]", "s.txt:1:4: [Ti needs a blank"},
      {"[Tc 123456]", "s.txt:1:5: [Tc takes 1 number"},
      {"[Tc 256]", "s.txt:1:5: [Tc: colour 256 is out of range (0-255)"},
      {"[Cc 16,1,2,0,5]", "s.txt:1:5: [Cc: slot 16 is out of range (0-15)"},
      {"[Pc 1,64,0,0]", "[Pc: red 64 is out of range (0-63)"},
      {"[Tf 8]", "[Tf: font 8 is out of range (0-7)"},
      {"[Tg 2,1,2,3]", "[Tg takes 9 numbers"},
      {"[M 1", "s.txt:1:5: [M takes 1 number"},
      {"[EN]", "s.txt:1:1: \"[E\" starts the end mark"},
      {"x[END]y", "s.txt:1:7: text after [END] is never shown"},
      {"tab\there", "s.txt:1:4: character U+0009 has no glyph"},
      {"\xE2\x82\xAC", "s.txt:1:1: character U+20AC has no glyph"},
      {"ok\n\xFF", "s.txt:2:1: not UTF-8 text"},
      {"\xC3", "s.txt:1:1: not UTF-8 text"},
      {std::string("a\0b", 3), "s.txt:1:2: a zero byte"},
      {"", "s.txt: the script is empty"},
      {"\n\n", "s.txt: the script is empty"},
      {std::string(6995, 'x'), "s.txt:1:6995: the script is 7000 characters"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_FALSE(intro::parse_script("s.txt", c.text, out, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text.substr(0, 40) << ": " << error;
  }
  // The longest script that fits: 6994 characters plus the five of [END] make 6999, one less than
  // kScriptBytes. One character more makes 7000 and is refused above, which keeps a byte free for
  // the closing zero.
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(intro::parse_script("s.txt", std::string(6994, 'x'), out, error)) << error;
  EXPECT_EQ(out.size(), intro::kScriptBytes - 1);
}

// Builds a tune file in memory: a zeroed header, the event count low byte first, then four bytes
// per event. A count of -1 means the real number of events; any other value lets a row make the
// header disagree with the contents.
std::string tune(std::vector<std::array<std::uint8_t, 4>> events, int count = -1) {
  std::string t(intro::kTuneHeader, '\0');
  const unsigned n = count < 0 ? unsigned(events.size()) : unsigned(count);
  t[intro::kTuneEventCountOffset] = char(n & 0xFF);
  t[intro::kTuneEventCountOffset + 1] = char(n >> 8);
  // The length is given because event bytes may be zero, which would end a C string early.
  for (const auto& e : events) t.append(reinterpret_cast<const char*>(e.data()), 4);
  return t;
}

// Events start at offset 36 and take four bytes each, and an error names the byte at fault: the
// octave of event 1 is at 36 + 4 = 40, the cut of event 0 in its second byte at 37. A header may
// count fewer events than the file holds, but not more.
TEST(ReplacedTune, FormatAndRangesCheckedByOffset) {
  struct Case {
    std::string bytes;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {tune({{3, 0x12, 96, 0}, {8, 0xCA, 0, 0}, {0, 0x00, 48, 0}}), ""},
      {tune({{3, 0x12, 96, 0}}, 0), ""},
      {tune({{3, 0x12, 96, 0}, {9, 0x10, 0, 0}}), "t.tune: offset 40: event 1: octave 9 is out of range (0-8)"},
      {tune({{3, 0x1B, 96, 0}}), "t.tune: offset 37: event 0: cut 11 is out of range (0-10)"},
      {tune({{3, 0x12, 96, 0}}, 2), "t.tune: offset 20: the header counts 2 events, the file holds 1"},
      {tune({{3, 0x12, 96, 0}}) + "ab", "t.tune: offset 40: the last event is cut short"},
      {std::string(20, '\0'), "t.tune: offset 20: the file ends inside the 36-byte header"},
      {std::string(intro::kTuneBytes + 4, '\0'), "t.tune: offset 10000: the tune is 10004 bytes"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_EQ(intro::parse_tune("t.tune", c.bytes, out, error), *c.message == 0) << c.message << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The replaced parts reach a run: its settings, the script in the script
// area, the tune playing from the start when the script never switches it.
TEST(ReplacedParts, ARunUsesThemAndTheBuiltInOnesComeBack) {
  intro::ReplacedParts parts;
  parts.settings = intro::EffectSettingValues{0, 0, 0};
  std::string error;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(intro::parse_script("s", "NEW TEXT", bytes, error));
  parts.script = bytes;
  ASSERT_TRUE(intro::parse_tune("t", tune({{3, 0x12, 96, 0}}), bytes, error));
  parts.tune = bytes;
  // The parts take effect in the script, tune and settings only once load_program_image has run,
  // so the two calls belong together in this order, here and when the built-in parts are restored.
  intro::replace_parts(parts);
  intro::load_program_image();
  // Compares 14 bytes: the 13 characters and the zero that must follow them.
  EXPECT_EQ(std::memcmp(intro::data::ScrollScript.data(), "NEW TEXT[END]", 14), 0);
  EXPECT_EQ(intro::data::TuneArea[intro::kTuneEventCountOffset], 1);
  // The new script contains no music command, so the replaced tune alone has to switch the player
  // on; with the built-in parts the flag is 0 again.
  EXPECT_EQ(intro::music::music_enabled, 1);
  EXPECT_EQ(intro::effect_settings().appear, 0);

  pc::Machine m;
  // No key is ever pressed, so the frame loop would not end by itself. Three seconds of machine
  // time bound the run and leave the tune time to sound.
  m.set_time_limit(pc::Clock(pc::kPitHz) * 3);
  pc::run_program(m, intro::intro_main);
  EXPECT_FALSE(m.speaker_events().empty());

  // The replacement is held outside this test's own objects, so it must be undone or later tests
  // in the same process would run with these parts.
  intro::replace_parts({});
  intro::load_program_image();
  EXPECT_EQ(std::memcmp(intro::data::ScrollScript.data(), "[Ti 8,32]KELVAST", 16), 0);
  EXPECT_EQ(intro::data::TuneArea[intro::kTuneEventCountOffset], 0);
  EXPECT_EQ(intro::music::music_enabled, 0);
  EXPECT_EQ(intro::effect_settings().appear, intro::AppearTransition);
}

// Components go from eight bits to six by dividing by 4: 255 becomes 63, 128 becomes 32 and 4
// becomes 1. The palette given has three entries, so from byte 9 on the built-in colours must
// remain.
TEST(ReplacedPicture, PaletteTakesSixBitValuesAndKeepsTheRestBuiltIn) {
  std::vector<std::uint8_t> pixels(intro::kPixelBytes, 1);
  // One pixel differs from its neighbours, so a shift of the pixel data by even one byte would be
  // noticed at positions 5 and 6.
  pixels[5] = 2;
  const std::vector<std::uint8_t> palette = {0, 0, 0, 255, 128, 4, 8, 12, 16};
  const auto record = intro::picture_record(pixels, palette);
  ASSERT_EQ(record.size(), intro::kPictureBytes);
  const std::uint8_t* pal = record.data() + intro::kPaletteOffset;
  EXPECT_EQ(pal[3], 63);
  EXPECT_EQ(pal[4], 32);
  EXPECT_EQ(pal[5], 1);
  EXPECT_EQ(pal[6], 2);
  EXPECT_EQ(std::memcmp(pal + 9, intro::PictureImage + intro::kPaletteOffset + 9, intro::kPaletteBytes - 9), 0);
  EXPECT_EQ(record[intro::kPixelOffset + 5], 2);
  EXPECT_EQ(record[intro::kPixelOffset + 6], 1);
}

}  // namespace
