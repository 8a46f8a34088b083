// Frames as palette pictures: nearest-neighbour scaling, colours outside the
// DAC, rows done again only where they changed; scratch-file outputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "output_file.h"
#include "picture.h"

namespace {

record::Palette grey_palette() {
  record::Palette p;
  for (std::size_t i = 0; i < 256; ++i) p[i] = std::uint32_t((i + 1) * 0x010101u & 0xFFFFFFu);  // no black
  return p;
}

std::uint32_t rgba(std::uint32_t rgb) {
  return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

// A frame of palette colours: pixel (x, y) is entry (x * 7 + y * 13) % 255.
pc::Frame test_frame(int w, int h, const record::Palette& p) {
  pc::Frame f;
  f.width = w;
  f.height = h;
  f.pixels.resize(std::size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f.pixels[std::size_t(y * w + x)] = rgba(p[std::size_t((x * 7 + y * 13) % 255)]);
  return f;
}

std::uint32_t rgb_of(const pc::Frame& f, int x, int y) {
  const std::uint32_t v = f.pixels[std::size_t(y * f.width + x)];
  return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

struct ScaleCase {
  int w, h;
  record::Size out;
};

class Scaling : public testing::TestWithParam<ScaleCase> {};

TEST_P(Scaling, EachOutputPixelIsTheSourcePixelUnderItsCentre) {
  const ScaleCase c = GetParam();
  const record::Palette pal = grey_palette();
  const pc::Frame f = test_frame(c.w, c.h, pal);
  record::FrameIndexer ix(c.out);
  ASSERT_TRUE(ix.update(f, pal, nullptr));
  const record::IndexedPicture& p = ix.picture();
  ASSERT_EQ(p.width, c.out.width);
  ASSERT_EQ(p.height, c.out.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int sx = (2 * x + 1) * c.w / (2 * p.width), sy = (2 * y + 1) * c.h / (2 * p.height);
      ASSERT_EQ(p.colour(std::size_t(y * p.width + x)), rgb_of(f, sx, sy)) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Scaling,
                         testing::Values(ScaleCase{320, 200, {640, 480}}, ScaleCase{720, 400, {640, 480}},
                                         ScaleCase{320, 200, {1440, 1080}}, ScaleCase{640, 200, {640, 480}},
                                         ScaleCase{320, 200, {320, 200}}));

TEST(FrameIndexer, ColoursOutsideTheDacTakeSlotsThePictureDoesNotUse) {
  const record::Palette pal = grey_palette();
  pc::Frame f = test_frame(32, 8, pal);
  for (int x = 0; x < 32; ++x) f.pixels[std::size_t(x)] = rgba(0x000000);  // blanked black
  f.pixels[40] = rgba(0xFF0000);
  record::FrameIndexer ix;
  ix.update(f, pal, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(ix.picture().colour(std::size_t(y * 32 + x)), rgb_of(f, x, y));
}

TEST(FrameIndexer, ChangedRowsAreDoneAgainAndTheRestKept) {
  const record::Palette pal = grey_palette();
  pc::Frame f = test_frame(320, 200, pal);
  record::FrameIndexer ix(record::Size{640, 480});
  ix.update(f, pal, nullptr);
  std::vector<std::uint8_t> rows(200, 0);
  for (int x = 0; x < 320; ++x) f.pixels[std::size_t(100 * 320 + x)] = rgba(pal[200]);
  rows[100] = 1;
  ASSERT_TRUE(ix.update(f, pal, &rows));
  record::FrameIndexer fresh(record::Size{640, 480});
  fresh.update(f, pal, nullptr);
  EXPECT_EQ(ix.picture().pixels, fresh.picture().pixels);
  int changed = 0;
  for (const std::uint8_t r : ix.changed_rows()) changed += r;
  EXPECT_EQ(changed, 2) << "frame row 100 is output rows 240 and 241";
  // A new palette redoes every row: the same bytes show other colours.
  record::Palette dark = pal;
  dark[200] = 0x123456;
  for (int x = 0; x < 320; ++x) f.pixels[std::size_t(100 * 320 + x)] = rgba(dark[200]);
  ASSERT_TRUE(ix.update(f, dark, &rows));
  EXPECT_EQ(ix.picture().colour(std::size_t(240 * 640)), 0x123456u);
}

TEST(ParseSize, EvenSidesWithinLimits) {
  EXPECT_EQ(record::parse_size("640x480"), (record::Size{640, 480}));
  EXPECT_EQ(record::parse_size("1440x1080"), (record::Size{1440, 1080}));
  for (const char* bad :
       {"", "640", "641x480", "640x", "x480", "640x480x2", "8x8", "99999x480", "-640x480", "640 x480"})
    EXPECT_FALSE(record::parse_size(bad)) << bad;
}

class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("record_out_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    target_ = (dir_ / "out.bin").string();
    std::ofstream(target_) << "old";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string contents() const {
    std::ifstream in(target_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t files() const { return std::size_t(std::distance(std::filesystem::directory_iterator(dir_), {})); }
  std::filesystem::path dir_;
  std::string target_;
};

TEST_F(OutputFileTest, ReplacedOnlyWhenCommittedAndNoScratchLeft) {
  {
    record::OutputFile out(target_);
    std::string error;
    ASSERT_TRUE(out.open(error)) << error;
    ASSERT_EQ(write(out.fd(), "new", 3), 3);
    EXPECT_EQ(contents(), "old");
    EXPECT_EQ(files(), 2u);
  }  // not committed: the old file stays, the scratch file goes
  EXPECT_EQ(contents(), "old");
  EXPECT_EQ(files(), 1u);
  record::OutputFile out(target_);
  std::string error;
  ASSERT_TRUE(out.open(error)) << error;
  ASSERT_EQ(write(out.fd(), "new", 3), 3);
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_EQ(contents(), "new");
  EXPECT_EQ(files(), 1u);
}

TEST_F(OutputFileTest, MissingDirectoryIsRefusedWithItsName) {
  record::OutputFile out((dir_ / "no" / "such.gif").string());
  std::string error;
  EXPECT_FALSE(out.open(error));
  EXPECT_NE(error.find("such.gif"), std::string::npos) << error;
}

}  // namespace
