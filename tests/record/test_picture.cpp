// Frames as palette pictures: whole multiples repeated, other sizes filtered
// with every row and column given the same share, colours outside the DAC,
// rows done again only where they changed; scratch-file outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

// Whole multiples: every frame pixel repeated, the DAC's indices, no blend.
TEST(FrameIndexer, WholeMultiplesRepeatEachPixel) {
  const record::Palette pal = grey_palette();
  for (const ScaleCase& c : {ScaleCase{320, 200, {640, 400}}, ScaleCase{320, 200, {1280, 800}},
                             ScaleCase{720, 400, {1440, 800}}, ScaleCase{320, 200, {320, 200}},
                             ScaleCase{320, 200, {640, 600}}}) {
    const pc::Frame f = test_frame(c.w, c.h, pal);
    record::FrameIndexer ix(c.out);
    ASSERT_TRUE(ix.update(f, pal, nullptr));
    const record::IndexedPicture& p = ix.picture();
    EXPECT_TRUE(p.rgb.empty()) << c.out.width << "x" << c.out.height;
    EXPECT_EQ(p.palette, pal);
    const int kx = c.out.width / c.w, ky = c.out.height / c.h;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        ASSERT_EQ(p.colour(std::size_t(y * p.width + x)), rgb_of(f, x / kx, y / ky)) << x << "," << y;
  }
}

// Any other size: each frame row and column has the same share of the
// output (no row taller than another, no column dropped): one white line
// on black gives the same amount of white wherever it is.
TEST_P(Scaling, EveryRowAndColumnGetsTheSameShare) {
  const ScaleCase c = GetParam();
  record::Palette pal{};
  pal[1] = 0xFFFFFF;
  for (const bool rows : {true, false}) {
    const int lines = rows ? c.h : c.w;
    const double want = 255.0 * c.out.width * c.out.height / lines;
    for (int line = 0; line < lines; ++line) {
      pc::Frame f;
      f.width = c.w;
      f.height = c.h;
      f.pixels.assign(std::size_t(c.w * c.h), rgba(0));
      for (int i = 0; i < (rows ? c.w : c.h); ++i)
        f.pixels[std::size_t(rows ? line * c.w + i : i * c.w + line)] = rgba(0xFFFFFF);
      record::FrameIndexer ix(c.out);
      ix.update(f, pal, nullptr);
      const record::IndexedPicture& p = ix.picture();
      ASSERT_EQ(p.rgb.size(), p.pixels.size());
      double white = 0;
      int first = -1, last = -1;  // output rows (or columns) it shows in
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          const std::uint32_t v = p.rgb[std::size_t(y * p.width + x)];
          white += double(v & 0xFF);
          if ((v & 0xFF) != 0) {
            if (first < 0) first = rows ? y : x;
            last = std::max(last, rows ? y : x);
          }
          ASSERT_EQ(p.colour(std::size_t(y * p.width + x)), v) << "two colours and their blends fit the palette";
        }
      // Each output pixel rounds by at most half a step.
      EXPECT_NEAR(white, want, 0.5 * p.width * p.height / lines + (rows ? p.width : p.height))
          << (rows ? "row " : "column ") << line;
      const double per_line = double(rows ? c.out.height : c.out.width) / lines;
      EXPECT_LE(last - first + 1, int(per_line) + 2) << "blends reach at most one pixel further";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Scaling,
                         testing::Values(ScaleCase{32, 20, {64, 48}}, ScaleCase{36, 20, {32, 24}},
                                         ScaleCase{32, 20, {72, 54}}, ScaleCase{32, 20, {144, 108}},
                                         ScaleCase{64, 20, {64, 48}}, ScaleCase{36, 20, {16, 16}}));

TEST(FrameIndexer, FilteredPicturesAreTheSameRunToRunAndTheirPaletteComesNear) {
  const record::Palette pal = grey_palette();
  const pc::Frame f = test_frame(320, 200, pal);
  record::FrameIndexer a(record::Size{720, 540}), b(record::Size{720, 540});
  a.update(f, pal, nullptr);
  b.update(f, pal, nullptr);
  EXPECT_EQ(a.picture().pixels, b.picture().pixels);
  EXPECT_EQ(a.picture().rgb, b.picture().rgb);
  EXPECT_EQ(a.picture().palette, b.picture().palette);
  // 255 greys and their blends are more than 256 colours: the rest take the
  // nearest there is.
  const record::IndexedPicture& p = a.picture();
  for (std::size_t i = 0; i < p.pixels.size(); ++i)
    ASSERT_LE(std::abs(int(p.colour(i) & 0xFF) - int(p.rgb[i] & 0xFF)), 8) << i;
}

// An indexer for colour outputs alone gives the same exact colours, also
// after rows changed and after a new palette; whole multiples keep indices.
TEST(FrameIndexer, ColoursOnlyGivesTheSameColours) {
  const record::Palette pal = grey_palette();
  for (const record::Size size : {record::Size{640, 480}, record::Size{720, 540}, record::Size{640, 400}}) {
    pc::Frame f = test_frame(320, 200, pal);
    record::FrameIndexer full(size), colours(size, true);
    full.update(f, pal, nullptr);
    colours.update(f, pal, nullptr);
    EXPECT_EQ(colours.picture().rgb, full.picture().rgb);
    std::vector<std::uint8_t> rows(200, 0);
    for (int x = 0; x < 160; ++x) f.pixels[std::size_t(50 * 320 + x)] = rgba(pal[9]);
    rows[50] = 1;
    record::Palette other = pal;
    for (const record::Palette* p : {&pal, static_cast<const record::Palette*>(&other)}) {
      full.update(f, *p, &rows);
      colours.update(f, *p, &rows);
      EXPECT_EQ(colours.picture().rgb, full.picture().rgb);
      EXPECT_EQ(colours.changed_rows(), full.changed_rows());
      if (size.height == 400) {
        EXPECT_EQ(colours.picture().pixels, full.picture().pixels);
      }
      other[9] = 0x102030;
    }
  }
}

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
  for (const record::Size size : {record::Size{640, 400}, record::Size{640, 480}}) {
    pc::Frame f = test_frame(320, 200, pal);
    record::FrameIndexer ix(size);
    ix.update(f, pal, nullptr);
    std::vector<std::uint8_t> rows(200, 0);
    for (int x = 0; x < 320; ++x) f.pixels[std::size_t(100 * 320 + x)] = rgba(pal[200]);
    rows[100] = 1;
    ASSERT_TRUE(ix.update(f, pal, &rows));
    record::FrameIndexer fresh(size);
    fresh.update(f, pal, nullptr);
    const record::IndexedPicture &p = ix.picture(), &q = fresh.picture();
    EXPECT_EQ(p.rgb, q.rgb);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) ASSERT_EQ(p.colour(i), q.colour(i)) << i;
    std::vector<int> changed;
    for (std::size_t y = 0; y < ix.changed_rows().size(); ++y)
      if (ix.changed_rows()[y] != 0) changed.push_back(int(y));
    // Frame row 100 is output rows 200 and 201 at 400 rows; at 480 it covers
    // [240, 242.4), blending into row 242.
    const std::vector<int> want = size.height == 400 ? std::vector<int>{200, 201} : std::vector<int>{240, 241, 242};
    EXPECT_EQ(changed, want);
    // A new palette redoes every row: the same bytes show other colours.
    record::Palette dark = pal;
    dark[200] = 0x123456;
    for (int x = 0; x < 320; ++x) f.pixels[std::size_t(100 * 320 + x)] = rgba(dark[200]);
    ASSERT_TRUE(ix.update(f, dark, &rows));
    const std::size_t at = std::size_t(size.height * 640 / 2);
    EXPECT_EQ(p.rgb.empty() ? p.colour(at) : p.rgb[at], 0x123456u);
  }
}

// A band of a few colours scrolling over many frames: the blends come and
// go, and while they are fewer than the free indices every pixel's index
// holds its exact colour (an index is taken again only once no pixel shows
// it), as in a picture worked out afresh.
TEST(FrameIndexer, BlendsKeepTheirIndicesWhileTheyAreShown) {
  const record::Palette pal = grey_palette();
  for (const record::Size size : {record::Size{640, 480}, record::Size{960, 720}, record::Size{720, 540}}) {
    pc::Frame f = test_frame(320, 200, pal);
    for (std::uint32_t& v : f.pixels) v = rgba(pal[0]);
    record::FrameIndexer ix(size);
    ix.update(f, pal, nullptr);
    std::vector<std::uint8_t> rows(200, 0);
    std::fill(rows.begin() + 60, rows.begin() + 100, 1);
    for (int phase = 0; phase < 40; ++phase) {
      for (int y = 60; y < 100; ++y)
        for (int x = 0; x < 320; ++x)
          f.pixels[std::size_t(y * 320 + x)] = rgba(pal[std::size_t(1 + ((x + phase) / 3 + y / 5 + phase / 8) % 4)]);
      ix.update(f, pal, &rows);
      const record::IndexedPicture& p = ix.picture();
      for (std::size_t i = 0; i < p.pixels.size(); ++i) ASSERT_EQ(p.colour(i), p.rgb[i]) << size.width << " " << i;
    }
    record::FrameIndexer fresh(size);
    fresh.update(f, pal, nullptr);
    EXPECT_EQ(ix.picture().rgb, fresh.picture().rgb);
  }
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

TEST_F(OutputFileTest, ReplacedFileKeepsItsModeAndAMovedDirectoryGetsNothing) {
  ASSERT_EQ(chmod(target_.c_str(), 0600), 0);
  {
    record::OutputFile out(target_);
    std::string error;
    ASSERT_TRUE(out.open(error)) << error;
    ASSERT_TRUE(out.commit(error)) << error;
  }
  struct stat st {};
  ASSERT_EQ(stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The directory moved away and made again under its name mid-write.
  record::OutputFile out(target_);
  std::string error;
  ASSERT_TRUE(out.open(error)) << error;
  const std::filesystem::path moved = dir_.string() + ".moved";
  std::filesystem::rename(dir_, moved);
  std::filesystem::create_directories(dir_);
  EXPECT_FALSE(out.commit(error));
  EXPECT_NE(error.find("moved or replaced"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(moved), {}), 1) << "only the old file, no scratch file";
  std::filesystem::remove_all(moved);
}

TEST_F(OutputFileTest, MissingDirectoryIsRefusedWithItsName) {
  record::OutputFile out((dir_ / "no" / "such.gif").string());
  std::string error;
  EXPECT_FALSE(out.open(error));
  EXPECT_NE(error.find("such.gif"), std::string::npos) << error;
}

}  // namespace
