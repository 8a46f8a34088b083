// The text outputs' pieces: typed text with escapes, key files, the ANSI
// art's bytes and SAUCE flags.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ans.h"
#include "cast.h"
#include "keys.h"

namespace {

// Key words made up for the test: the name's first byte, 0x100 + n for named keys.
std::optional<pc::KeyEvent> fake_key(const std::string& name) {
  // The one key that is not a plain number, so it is matched before the names below.
  if (name == "Ctrl+Break") return pc::KeyEvent::ctrl_break();
  static const char* const kNamed[] = {"Enter", "Esc", "Tab", "F1"};
  // Numbered by position: Enter 0x100, Esc 0x101, Tab 0x102, F1 0x103. The expected lists below
  // use these numbers, so the order matters.
  for (int i = 0; i < 4; ++i)
    if (name == kNamed[i]) return std::uint16_t(0x100 + i);
  // Printable ASCII stands for itself. A character of several UTF-8 bytes fails the size check and
  // has no key, which the refusal cases rely on.
  if (name.size() == 1 && name[0] >= 32 && name[0] < 127) return std::uint16_t(std::uint8_t(name[0]));
  return std::nullopt;
}

TEST(TypedText, EscapesBecomeKeysOneAFrame) {
  struct Case {
    const char* text;
    std::vector<std::uint16_t> keys;  // empty: refused
  };
  // The doubled backslashes are C++ escapes: "x\\r" is the three characters x, backslash, r, and
  // gives two keys. A backslash with nothing after it is refused like an unknown escape.
  const Case cases[] = {
      {"ab", {'a', 'b'}},
      {"x\\r", {'x', 0x100}},
      {"\\e\\t\\\\", {0x101, 0x102, '\\'}},
      {"\\q", {}},
      {"tail\\", {}},
      {"\xC3\xA9", {}},  // no key types it
  };
  for (const Case& c : cases) {
    std::vector<record::TimedKey> keys;
    std::string error;
    const bool ok = record::type_text(1000, c.text, fake_key, keys, error);
    ASSERT_EQ(ok, !c.keys.empty()) << c.text << ": " << error;
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_EQ(keys.size(), c.keys.size()) << c.text;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].key, c.keys[i]) << c.text;
      // The first key falls on the start time itself, and each later one frame_start(1) after the
      // one before.
      EXPECT_EQ(keys[i].time, 1000 + pc::frame_start(1) * i) << c.text;
    }
  }
}

// Writes the text to a new file and returns its path; the caller removes it. Binary mode keeps the
// bytes as given, among them the \r\n one case needs.
std::string temp_file(const std::string& text) {
  // An array, not a pointer to a literal, because mkstemp writes the real name over the X's.
  char name[] = "/tmp/keyfileXXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  // The stream takes over the descriptor, so fclose closes both.
  std::FILE* f = fdopen(fd, "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return name;
}

TEST(KeyFile, LinesCommentsAndErrorsWithTheirLine) {
  const std::string good = temp_file("# keys\n\n1 Enter\r\n  2.5\tF1  \n3 type a\\rb\n4 Ctrl+Break\n");
  std::vector<record::TimedKey> keys;
  std::string error;
  ASSERT_TRUE(record::read_key_file(good, fake_key, keys, error)) << error;
  // The line "3 type a\rb" becomes three keys, all listed with the time of their line.
  const std::vector<std::pair<double, pc::KeyEvent>> want = {{1, 0x100}, {2.5, 0x103}, {3, 'a'}, {3, 0x100},
                                                              {3, 'b'},   {4, pc::KeyEvent::ctrl_break()}};
  ASSERT_EQ(keys.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(keys[i].key, want[i].second) << i;
    // A lower bound only, which leaves room for the keys of one type line to follow each other in
    // time.
    EXPECT_GE(keys[i].time, record::clock_of_seconds(want[i].first)) << i;
  }
  std::remove(good.c_str());

  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad bad[] = {
      {"1 Enter\nsoon Enter\n", ":2: expected"},
      {"1 Enter\n\n-1 Enter\n", ":3: expected"},
      {"1\n", ":1: expected"},
      {"1 Nokey\n", ":1: unknown key \"Nokey\""},
      {"# x\n1 type \\z\n", ":2: unknown escape \\z"},
      {"2e6 Enter\n", ":1: expected"},
  };
  for (const Bad& b : bad) {
    const std::string path = temp_file(b.text);
    // Each case starts with an empty list, whatever the one before left in it.
    keys.clear();
    EXPECT_FALSE(record::read_key_file(path, fake_key, keys, error)) << b.text;
    EXPECT_NE(error.find(path + b.message), std::string::npos) << error;
    std::remove(path.c_str());
  }
  EXPECT_FALSE(record::read_key_file("/nonexistent/keys", fake_key, keys, error));
}

TEST(KeyFile, OnlyRegularFilesWithinTheLimitAndRefusedCharactersNamedWhole) {
  // The process number in the name keeps test runs at the same time apart.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("keyfile_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo").string(), big = (dir / "big").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Seven characters, 1048576 letters and a newline: just over the limit of 1048576 bytes. The
  // stream is a temporary, so the file is written and closed when the statement ends.
  std::ofstream(big) << "0 type " << std::string(1 << 20, 'a') << "\n";
  const std::pair<std::string, const char*> refused[] = {
      {"/dev/zero", "/dev/zero: not a regular file"},
      {fifo, "fifo: not a regular file"},  // at once: no writer is waited for
      {dir.string(), ": is a directory"},
      {big, "big: larger than 1048576 bytes"},
      {(dir / "none").string(), "none: cannot be read: No such file"},
  };
  std::vector<record::TimedKey> keys;
  std::string error;
  for (const auto& [path, message] : refused) {
    EXPECT_FALSE(record::read_key_file(path, fake_key, keys, error)) << path;
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
  std::filesystem::remove_all(dir);

  // A whole character is named with all its bytes, a broken one by its first byte alone: in E2 82
  // z the third byte cannot continue the sequence, so E2 is reported.
  const std::pair<const char*, const char*> characters[] = {
      {"5 type \xC3\xA9\n", "k:1: no key types \"\xC3\xA9\""},
      {"5 type ab\xE2\x82\xAC\n", "k:1: no key types \"\xE2\x82\xAC\""},
      {"5 type \xC3\n", "k:1: no key types byte \\xC3 (not UTF-8)"},
      {"5 type \xE2\x82z\n", "k:1: no key types byte \\xE2 (not UTF-8)"},
  };
  for (const auto& [text, message] : characters) {
    EXPECT_FALSE(record::read_key_text("k", text, fake_key, keys, error)) << text;
    // The name is passed in and no file is read, so the whole message is known and compared
    // exactly.
    EXPECT_EQ(error, message);
  }
}

pc::TextSnapshot blank_screen() {
  pc::TextSnapshot s{};
  // Spaces in light grey on black; cells left at zero would hold byte 0 in black on black.
  for (auto& c : s.cells) c = {32, 0x07};
  return s;
}

TEST(AnsArt, ColoursLinesAndControlGlyphs) {
  pc::TextSnapshot s = blank_screen();
  s.cells[0] = {'A', 0x1E};       // yellow on blue
  s.cells[1] = {0x1A, 0x1E};      // the arrow byte, an end-of-file mark to viewers
  s.cells[80] = {0xDB, 0x04};     // red block on row 1
  const std::string bytes = record::ans_bytes(s, {"title", "Kelvast", true});
  // The art ends at the first 0x1A, so the arrow cell must not be written as that byte, or the cut
  // would fall inside row 0.
  const std::string art = bytes.substr(0, bytes.find('\x1a'));
  // Attribute 0x1E is bright yellow (1;33) on blue (44), and the second cell shares it, so no new
  // colour code comes between. The two systems number colours differently: attribute 4, red, is
  // 31, and 1, blue, is 44.
  std::string want = "\x1b[0m\x1b[0;1;33;44mA>\r\n\x1b[0;31;40m\xdb\r\n";
  // Rows 2-23 are blank: line breaks only; the last row holds one blank.
  for (int r = 2; r < 24; ++r) want += "\r\n";
  want += "\x1b[0;37;40m \x1b[0m";
  EXPECT_EQ(art, want);
  record::Sauce sauce;
  ASSERT_TRUE(record::parse_sauce(bytes, sauce));
  EXPECT_EQ(sauce.file_size, art.size());
  // One end-of-file byte and the 128-byte SAUCE record follow the art; file_size counts neither.
  EXPECT_EQ(bytes.size(), art.size() + 1 + 128);
  EXPECT_EQ(sauce.title, "title");
  EXPECT_EQ(sauce.group, "Kelvast");
  EXPECT_EQ(sauce.font, "IBM VGA");
  EXPECT_EQ(sauce.data_type, 1);
  EXPECT_EQ(sauce.file_type, 1);
  EXPECT_EQ(sauce.columns, 80);
  EXPECT_EQ(sauce.rows, 25);
}

TEST(AnsArt, IceColoursOnlyForBrightBackgrounds) {
  struct Case {
    bool blink_enabled;
    std::uint8_t attr;
    bool nine_dot;
    int flags;
  };
  // The flags add up as iCE 1, letter spacing 2 for 8 pixels or 4 for 9, and legacy aspect 8: 1 +
  // 4 + 8 = 0x0D, 4 + 8 = 0x0C, 2 + 8 = 0x0A.
  const Case cases[] = {
      {false, 0xC7, true, 0x0D},   // bright red background shown: iCE, 9-pixel, legacy aspect
      {true, 0xC7, true, 0x0C},    // bit 7 blinks: no iCE
      {false, 0x47, false, 0x0A},  // no bright background: no iCE; 8-pixel
  };
  for (const Case& c : cases) {
    pc::TextSnapshot s = blank_screen();
    s.blink_enabled = c.blink_enabled;
    s.cells[5] = {'x', c.attr};
    record::Sauce sauce;
    const std::string bytes = record::ans_bytes(s, {"t", "Kelvast", c.nine_dot});
    ASSERT_TRUE(record::parse_sauce(bytes, sauce));
    EXPECT_EQ(sauce.flags, c.flags) << int(c.attr);
    // The blink code is written for attribute bit 7 in both modes, so the iCE flag is what tells a
    // viewer to show a bright background instead.
    EXPECT_EQ(bytes.find(";5;") != std::string::npos, (c.attr & 0x80) != 0);
  }
}

TEST(Cast, JsonStringsEscapeControlsQuotesAndBackslashes) {
  const std::string in = "a\"\\\x1b[m\r\n\xe2\x96\x80";
  // CR and LF take the four-digit form too, not \r and \n, while the UTF-8 bytes of the block
  // character pass through unchanged.
  EXPECT_EQ(record::json_string(in.data(), in.size()), "\"a\\\"\\\\\\u001b[m\\u000d\\u000a\xe2\x96\x80\"");
}

}  // namespace
