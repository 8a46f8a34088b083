// The intro's built-in data: the picture, the scroll script, the exit message, the font.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "intro/data.h"
#include "intro/scroller.h"

namespace intro_test {
namespace {

TEST(PictureTest, DotsUseColoursOneToThirtyTwoNearlyEvenly) {
  const std::uint8_t* px = intro::PictureImage + intro::kPixelOffset;
  std::array<int, 256> count{};
  for (std::size_t i = 0; i < intro::kPixelBytes; ++i) ++count[px[i]];
  EXPECT_EQ(count[0], 0);
  for (int c = 33; c < 256; ++c) EXPECT_EQ(count[std::size_t(c)], 0) << c;
  const int even = int(intro::kPixelBytes) / 32;
  for (int c = 1; c <= 32; ++c) {
    EXPECT_GT(count[std::size_t(c)], even * 3 / 4) << c;
    EXPECT_LT(count[std::size_t(c)], even * 5 / 4) << c;
  }
}

TEST(PictureTest, RowsRepeatAtFortyPixelsBesideTheHiddenWord) {
  const std::uint8_t* px = intro::PictureImage + intro::kPixelOffset;
  int rows_with_shape = 0;
  for (std::size_t y = 0; y < intro::kScreenHeight; ++y) {
    const std::uint8_t* row = px + y * intro::kScreenWidth;
    int same = 0;
    for (std::size_t x = 40; x < intro::kScreenWidth; ++x) same += row[x] == row[x - 40];
    if (same < 280) {
      ++rows_with_shape;
      EXPECT_GE(y, 40u);  // never under the scroller's band
    }
  }
  // The hidden word changes the repeat distance on a good part of the rows.
  EXPECT_GT(rows_with_shape, 50);
}

TEST(PictureTest, HeaderIsZeroAndEntryZeroBlack) {
  for (std::size_t i = 0; i < intro::kPaletteOffset + 3; ++i) EXPECT_EQ(intro::PictureImage[i], 0) << i;
  for (std::size_t i = intro::kPaletteOffset; i < intro::kPixelOffset; ++i) EXPECT_LE(intro::PictureImage[i], 63);
  // Colours 1-32 and the glyph colours 33-50 are not black.
  for (std::size_t c = 1; c <= 50; ++c) {
    const std::uint8_t* e = intro::PictureImage + intro::kPaletteOffset + 3 * c;
    EXPECT_GT(e[0] + e[1] + e[2], 0) << c;
  }
}

TEST(ScriptTest, BuiltInScriptHasNinePiecesAndEnds) {
  ASSERT_EQ(intro::kScriptLength, 490u);
  const std::string s(intro::data::ScrollScript.begin(), intro::data::ScrollScript.begin() + 490);
  EXPECT_EQ(s.substr(484), " [END]");
  std::size_t pieces = 0, at = 0;
  while ((at = s.find("[Ti 8,32]", at)) != std::string::npos) {
    const std::size_t next = std::min(s.find("[Ti 8,32]", at + 9), std::size_t(484));
    const std::size_t len = next - (at + 9);
    EXPECT_GE(len, 41u);
    EXPECT_LE(len, 47u);
    ++pieces;
    at = next;
  }
  EXPECT_EQ(pieces, 9u);
  for (std::size_t i = 490; i < intro::kScriptBytes; ++i) ASSERT_EQ(intro::data::ScrollScript[i], 0);
}

TEST(ExitMessageTest, IsHeldScrambled) {
  intro::load_data();
  std::string plain;
  for (std::uint8_t b : intro::data::ExitMessage) plain += char(b ^ intro::kExitMessageKey);
  EXPECT_EQ(plain, "Thanks for watching! Now run APPFORM.EXE and join Kelvast. Ciao!");
  EXPECT_EQ(std::string(intro::data::ExitMessage.begin(), intro::data::ExitMessage.end()).find("Kelvast"), std::string::npos);
}

TEST(FontTest, BuiltInFontIsBoldAndComplete) {
  auto glyph = [](int ch) { return intro::BuiltInFont + 16 * ch; };
  auto blank = [&](int ch) { return std::all_of(glyph(ch), glyph(ch) + 16, [](std::uint8_t b) { return b == 0; }); };
  // Only the blanks 0, 32 and 255 are empty.
  for (int ch = 0; ch < 256; ++ch) EXPECT_EQ(blank(ch), ch == 0 || ch == 32 || ch == 255) << ch;
  // Every other glyph has a shape of its own: no stand-in shared between
  // characters (the double box lines drawn as single ones, triangles as arrows).
  for (int a = 1; a < 255; ++a) {
    if (blank(a)) continue;
    for (int b = a + 1; b < 255; ++b) EXPECT_FALSE(std::equal(glyph(a), glyph(a) + 16, glyph(b))) << a << " and " << b;
  }
  // Letters have strokes two pixels wide.
  const std::uint8_t* l = glyph('l');
  for (int r = 0; r < 16; ++r)
    if (l[r] != 0) {
      const unsigned v = l[r];
      EXPECT_NE(v & (v >> 1), 0u) << "row " << r;  // two neighbouring pixels set somewhere
    }
}

}  // namespace
}  // namespace intro_test
