// The screen-source parser and the cruncher of tools/crunch: what the sources
// may say, what they may not, and the bytes chosen for cells and colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "appform/screen.h"
#include "art.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the path from screen source text to crunched bytes: parse_screen turns a source and its
// settings into a grid of cells, and crunch_screen turns that grid into a byte stream. The sources
// are built from a legend, a character layer and a colour layer, where the colour layer decides
// which cells are drawn. Tables of bad sources and of small encodings pin down the error messages
// and the exact bytes. The last test crunches the real art files and compares them with the arrays
// linked into the program.
std::string Source(const std::string& legend, const std::string& chars, const std::string& colours) {
  return legend + "[chars]\n" + chars + "[colours]\n" + colours;
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value; after a failure the
// caller still gets whatever bytes there are, and its own comparison runs as well.
Bytes Crunch(const std::string& text, const crunch::Settings& fields = {}) {
  crunch::Screen s;
  std::string error;
  EXPECT_TRUE(crunch::parse_screen(text, fields, s, error)) << error;
  Bytes out;
  EXPECT_TRUE(crunch::crunch_screen(s, out, error)) << error;
  return out;
}

TEST(ArtSource, ParsesGlyphsColoursAndUndrawnCells) {
  crunch::Screen s;
  std::string error;
  const std::string text = Source("origin 3 2\ncolour a = lightred on red\ncolour b = 14 on 1 blink\n",
                                  "\n  \u2593\u2588\u2580x\n", "\n  ab.a\n");
  ASSERT_TRUE(crunch::parse_screen(text, {}, s, error)) << error;
  // Cells count from 0 along the rows: row 2, column 3 is 1 * 80 + 2 = 82.
  EXPECT_EQ(s.origin_cell(), 82);
  EXPECT_EQ(s.at(3, 2).ch, 178);
  // Light red is 12 and red is 4, so the attribute is 4 * 16 + 12 = 0x4C. The other colour is 14 +
  // 1 * 16 plus 0x80 for blink, 0x9E.
  EXPECT_EQ(s.at(3, 2).attr, 0x4C);
  EXPECT_TRUE(s.at(3, 2).drawn);
  EXPECT_EQ(s.at(4, 2).ch, 219);
  EXPECT_EQ(s.at(4, 2).attr, 0x9E);
  EXPECT_FALSE(s.at(5, 2).drawn);  // '.'
  EXPECT_EQ(s.at(6, 2).ch, 'x');
  EXPECT_FALSE(s.at(7, 2).drawn);  // past the colour line
  EXPECT_FALSE(s.at(3, 1).drawn);
}

TEST(ArtSource, FillsFieldsPaddedToTheirWidth) {
  crunch::Screen s;
  std::string error;
  const crunch::Settings fields{{"WOHQ.name", "Vault"}};
  // The field is as wide as its markup: the braces, the 9 characters of the key and 4 underscores
  // make 15 cells, so "Vault" gets 10 blanks and the closing bar stays in column 17.
  ASSERT_TRUE(crunch::parse_screen(Source("colour a = white on black\n", "|{WOHQ.name____}|\n", "aaaaaaaaaaaaaaaaa\n"),
                                   fields, s, error))
      << error;
  std::string row;
  for (int c = 1; c <= 17; ++c) row.push_back(static_cast<char>(s.at(c, 1).ch));
  EXPECT_EQ(row, "|Vault          |");
}

TEST(ArtSource, SettingsTakeTheirSectionAsPrefix) {
  crunch::Settings st;
  std::string error;
  ASSERT_TRUE(crunch::parse_settings("# boards\nloose = 1\n[CHQ]\nname =  Cold Iron  \n", st, error)) << error;
  // A setting above the first section keeps its bare name; below [CHQ] the key gets "CHQ." in
  // front. Blanks around a value are dropped, those inside it stay.
  EXPECT_EQ(st.at("loose"), "1");
  EXPECT_EQ(st.at("CHQ.name"), "Cold Iron");
}

struct BadSource {
  const char* name;
  std::string text;
  const char* message;  // a part of the error
};

class ArtSourceErrors : public ::testing::TestWithParam<BadSource> {};

TEST_P(ArtSourceErrors, AreRefusedWithAReason) {
  crunch::Screen s;
  std::string error;
  // The value has 16 characters while {k} is 3 cells wide, which is what FieldTooNarrow relies on.
  const crunch::Settings fields{{"k", "too long a value"}};
  bool ok = crunch::parse_screen(GetParam().text, fields, s, error);
  // Either stage may refuse a source, so the cruncher runs only on a screen that parsed, and the
  // message is looked for in whichever error results.
  if (ok) {
    Bytes out;
    ok = crunch::crunch_screen(s, out, error);
  }
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Defines only the letter a, so b is unknown to it, and using it twice defines a letter twice.
const std::string kLegend = "colour a = white on black\n";

// The last UTF-8 rows are bytes a lax decoder would accept: C0 A0 is an overlong form of the blank
// 0x20, and ED A0 80 encodes the surrogate U+D800. TooManyRows puts its x after 26 line ends, on
// row 27.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArtSourceErrors,
    ::testing::Values(
        BadSource{"UnknownLetter", Source(kLegend, "ab\n", "ab\n"), "not in the legend"},
        BadSource{"BackgroundAbove7", Source("colour a = white on yellow\n", "a\n", "a\n"), "unknown colour"},
        BadSource{"LetterTwice", Source(kLegend + kLegend, "a\n", "a\n"), "defined twice"},
        BadSource{"GapInARow", Source(kLegend, "a b\n", "a.a\n"), "undrawn cell between drawn cells"},
        BadSource{"LeftOfTheOrigin", Source("origin 3 1\n" + kLegend, "a\n", "a\n"), "left of the origin"},
        BadSource{"FieldTooNarrow", Source(kLegend, "{k}\n", "aaa\n"), "the field holds 3"},
        BadSource{"FieldWithoutSetting", Source(kLegend, "{nope}\n", "aaaaaa\n"), "no setting"},
        BadSource{"NoCp437Glyph", Source(kLegend, "\u20ac\n", "a\n"), "no code page 437 glyph"},
        BadSource{"TooManyRows", Source(kLegend, std::string(26, '\n') + "x\n", "a\n"), "more than 25 rows"},
        BadSource{"RowTooWide", Source(kLegend, std::string(81, 'x') + "\n", "a\n"), "more than 80"},
        BadSource{"MalformedUtf8", Source(kLegend, "\xC3\n", "a\n"), "UTF-8"},
        BadSource{"OverlongSpace", Source(kLegend, "\xC0\xA0\n", "a\n"), "UTF-8"},
        BadSource{"Surrogate", Source(kLegend, "\xED\xA0\x80\n", "aaa\n"), "UTF-8"},
        BadSource{"NoLayers", kLegend, "missing"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct EncodeCase {
  const char* name;
  std::string chars, colours;
  Bytes bytes;  // without the trailer
};

// The parameterised cases run as Cases/ArtEncoding, so the plain tests named ArtEncoding below
// form a suite of their own.
class ArtEncoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ArtEncoding, ChoosesTheShortestCodes) {
  // With trailer 0 nothing follows the last cell, so the expected bytes hold the picture alone.
  const std::string legend = "trailer 0\ncolour a = white on black\ncolour b = white on blue\ncolour c = red on blue\n"
                             "colour d = red on blue blink\n";
  EXPECT_EQ(Crunch(Source(legend, GetParam().chars, GetParam().colours)), GetParam().bytes);
}

// Run counts are stored less one: three blanks give 25, 2 and four copies of x give 26, 3, 'x'.
// Glyph 1 can't stand alone because a low byte is read as a code, so it becomes a run of one, 26,
// 0, 1. Code 24 goes down a row and keeps the colours, which is why y needs no new 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArtEncoding,
    ::testing::Values(
        // Colours are set only when they change; blanks from three on are a run.
        EncodeCase{"TwoBlanksAreLiterals", "  x\n", "aaa\n", {15, 32, 32, 'x'}},
        EncodeCase{"ThreeBlanksAreARun", "   x\n", "aaaa\n", {15, 25, 2, 'x'}},
        EncodeCase{"ThreeCopiesAreLiterals", "xxx\n", "aaa\n", {15, 'x', 'x', 'x'}},
        EncodeCase{"FourCopiesAreARun", "xxxx\n", "aaaa\n", {15, 26, 3, 'x'}},
        EncodeCase{"ColourChangeBreaksARun", "xxxx\n", "aabb\n", {15, 'x', 'x', 17, 'x', 'x'}},
        EncodeCase{"ForegroundAndBlinkOnly", "xyz\n", "bcd\n", {15, 17, 'x', 4, 'y', 27, 'z'}},
        EncodeCase{"ControlGlyphAlwaysARun", "\u263a\n", "a\n", {15, 26, 0, 1}},
        EncodeCase{"RowsEndAtTheirLastDrawnCell", "x\n\nyy   \n", "a\n\naa\n", {15, 'x', 24, 24, 'y', 'y'}},
        EncodeCase{"UndrawnRowsAboveTheFirst", "\n\nx\n", "\n\na\n", {24, 24, 15, 'x'}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ArtEncoding, BlankRowIsOneRunThenTheTrailer) {
  // The character row is empty but 80 colour letters make it 80 drawn blanks: 25 with 79, then one
  // 24 for each of the 3 trailer rows.
  const Bytes b = Crunch(Source("trailer 3\ncolour a = white on black\n", "\n", std::string(80, 'a') + "\n"));
  EXPECT_EQ(b, (Bytes{15, 25, 79, 24, 24, 24}));
}

// A change to an art file or to boards.conf must reach the linked arrays too, or the bytes differ
// here.
TEST(ArtEncoding, BuiltScreensAreTheCrunchedSources) {
  crunch::Settings boards;
  std::string text, error;
  ASSERT_TRUE(crunch::read_file(KELVAST_ART_DIR "/boards.conf", text));
  ASSERT_TRUE(crunch::parse_settings(text, boards, error)) << error;
  struct Built {
    const char* file;
    const std::uint8_t* data;
    std::uint16_t length;
  };
  // The list is written by hand; a new built-in screen is checked only once it is added.
  for (const Built& b : {Built{"title.scr", appform::TitleScreen, appform::TitleScreenLength},
                         Built{"menu.scr", appform::MenuScreen, appform::MenuScreenLength},
                         Built{"savebox.scr", appform::SaveBoxScreen, appform::SaveBoxScreenLength},
                         Built{"closing.scr", appform::ClosingScreen, appform::ClosingScreenLength}}) {
    SCOPED_TRACE(b.file);
    ASSERT_TRUE(crunch::read_file(std::string(KELVAST_ART_DIR "/") + b.file, text));
    EXPECT_EQ(Crunch(text, boards), Bytes(b.data, b.data + b.length));
  }
}

}  // namespace
