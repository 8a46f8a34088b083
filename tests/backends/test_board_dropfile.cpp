// DOOR32.SYS drop files: the fields a door needs, and refusals that name the
// faulty line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "pc/board.h"

namespace {

using pc::board::DropFile;

std::string dropfile(const char* line1, const char* line2, const char* line9, const char* line10,
                     const char* eol = "\r\n") {
  std::string s;
  const char* lines[] = {line1, line2, "38400", "Night Owl 2.1", "17", "Ann Example", "Ann", "50", line9, line10, "3"};
  for (const char* l : lines) s += std::string(l) + eol;
  return s;
}

TEST(DropFile, ReadsTheFieldsOfATelnetCall) {
  DropFile d;
  std::string err;
  ASSERT_TRUE(pc::board::parse_dropfile(dropfile("2", "5", "45", "1"), d, err)) << err;
  EXPECT_EQ(d.connection, DropFile::Connection::Telnet);
  EXPECT_EQ(d.handle, 5);
  EXPECT_EQ(d.baud, 38400);
  EXPECT_EQ(d.board, "Night Owl 2.1");
  EXPECT_EQ(d.user_record, 17);
  EXPECT_EQ(d.real_name, "Ann Example");
  EXPECT_EQ(d.alias, "Ann");
  EXPECT_EQ(d.security, 50);
  EXPECT_EQ(d.minutes_left, 45);
  EXPECT_EQ(d.emulation, DropFile::Emulation::Ansi);
  EXPECT_EQ(d.node, 3);
}

TEST(DropFile, LineEndsAndEmulations) {
  struct Case {
    const char* eol;
    const char* emulation;
    DropFile::Emulation want;
  };
  for (const Case& c : {Case{"\n", "0", DropFile::Emulation::Ascii}, Case{"\r\n", "1", DropFile::Emulation::Ansi},
                        Case{"\n", "2", DropFile::Emulation::Ansi}, Case{"\r\n", "4", DropFile::Emulation::Ansi}}) {
    DropFile d;
    std::string err;
    ASSERT_TRUE(pc::board::parse_dropfile(dropfile("0", "0", "10", c.emulation, c.eol), d, err)) << err;
    EXPECT_EQ(d.connection, DropFile::Connection::Local);
    EXPECT_EQ(d.emulation, c.want) << c.emulation;
  }
}

TEST(DropFile, RefusesFaultyFieldsNamingTheLine) {
  struct Case {
    std::string text;
    const char* error_starts;
  };
  const Case cases[] = {
      {dropfile("3", "5", "45", "1"), "line 1:"},
      {dropfile("2", "x", "45", "1"), "line 2:"},
      {dropfile("2", "1", "45", "1"), "line 2:"},  // stdout is not a caller's socket
      {dropfile("2", "5", "-1", "1"), "line 9:"},
      {dropfile("2", "5", "99999999999999999999", "1"), "line 9:"},
      {dropfile("2", "5", "45", "7"), "line 10:"},
      {"2\r\n5\r\n", "has 2 lines"},
      {"", "has 0 lines"},
  };
  for (const Case& c : cases) {
    DropFile d;
    std::string err;
    EXPECT_FALSE(pc::board::parse_dropfile(c.text, d, err));
    EXPECT_EQ(err.rfind(c.error_starts, 0), 0u) << err;
  }
}

TEST(DropFile, TextFieldsLoseControlBytesAndAreBounded) {
  std::string text = dropfile("0", "0", "5", "1");
  std::string hostile = "\x1b[2J" + std::string(500, 'A');
  text.replace(text.find("Ann\r\n"), 3, hostile);
  DropFile d;
  std::string err;
  ASSERT_TRUE(pc::board::parse_dropfile(text, d, err)) << err;
  EXPECT_EQ(d.alias.find('\x1b'), std::string::npos);
  EXPECT_EQ(d.alias.size(), pc::board::kDropFileFieldMax);
}

TEST(DropFile, ReadingAFileNamesItInErrors) {
  DropFile d;
  std::string err;
  EXPECT_FALSE(pc::board::read_dropfile("/nonexistent/door32.sys", d, err));
  EXPECT_NE(err.find("/nonexistent/door32.sys"), std::string::npos);
  EXPECT_FALSE(pc::board::read_dropfile("/", d, err));
  EXPECT_NE(err.find("not a regular file"), std::string::npos);

  std::string path = testing::TempDir() + "door32.sys";
  std::ofstream(path, std::ios::binary) << dropfile("0", "0", "30", "1");
  ASSERT_TRUE(pc::board::read_dropfile(path, d, err)) << err;
  EXPECT_EQ(d.minutes_left, 30);
  std::remove(path.c_str());
}

}  // namespace
