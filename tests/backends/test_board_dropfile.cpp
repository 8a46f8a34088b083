// Drop files (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF): the fields a door needs,
// the format from the name or the content, and refusals that name the
// faulty line. The files in data/dropfiles/ are written as boards write them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/board.h"

namespace {

using pc::board::DropFile;
using Format = DropFile::Format;

// Fixing the format skips detection by name or content, so these tests reach the DOOR32.SYS rules
// directly, even with text that is too short or empty.
bool parse_door32(const std::string& text, DropFile& d, std::string& err) {
  return pc::board::parse_dropfile(text, Format::Door32, d, err);
}

std::string data_file(const char* name) { return std::string(TEST_DATA_DIR) + "/dropfiles/" + name; }

// Binary mode keeps each CR LF as it is in the file. A file that can't be opened gives an empty
// string, not an error.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
  ASSERT_TRUE(parse_door32(dropfile("2", "5", "45", "1"), d, err)) << err;
  EXPECT_EQ(d.connection, DropFile::Connection::Telnet);
  EXPECT_EQ(d.handle, 5);
  EXPECT_EQ(d.baud, 38400);
  EXPECT_EQ(d.board, "Night Owl 2.1");
  EXPECT_EQ(d.user_record, 17);
  EXPECT_EQ(d.real_name, "Ann Example");
  EXPECT_EQ(d.alias, "Ann");
  EXPECT_EQ(d.security, 50);
  EXPECT_EQ(d.seconds_left, 45 * 60);
  EXPECT_EQ(d.emulation, DropFile::Emulation::Ansi);
  EXPECT_EQ(d.node, 3);
}

TEST(DropFile, LineEndsAndEmulations) {
  struct Case {
    const char* eol;
    const char* emulation;
    DropFile::Emulation want;
  };
  // Codes 1, 2 and 4 all come out as Ansi and only 0 as Ascii. Alternating the line ends shows
  // that a bare LF separates lines as well as CR LF does.
  for (const Case& c : {Case{"\n", "0", DropFile::Emulation::Ascii}, Case{"\r\n", "1", DropFile::Emulation::Ansi},
                        Case{"\n", "2", DropFile::Emulation::Ansi}, Case{"\r\n", "4", DropFile::Emulation::Ansi}}) {
    DropFile d;
    std::string err;
    ASSERT_TRUE(parse_door32(dropfile("0", "0", "10", c.emulation, c.eol), d, err)) << err;
    EXPECT_EQ(d.connection, DropFile::Connection::Local);
    EXPECT_EQ(d.emulation, c.want) << c.emulation;
  }
}

TEST(DropFile, RefusesFaultyFieldsNamingTheLine) {
  struct Case {
    std::string text;
    const char* error_starts;
  };
  // Each built text has a single faulty field, so the line number at the start of the message
  // shows which check refused it. The twenty nines exceed what 64 bits hold, so an overflowing
  // number must be refused rather than wrapped. In the last two rows a final line end does not
  // count as the start of another line.
  const Case cases[] = {
      {dropfile("3", "5", "45", "1"), "line 1:"},
      {dropfile("2", "x", "45", "1"), "line 2:"},
      {dropfile("2", "1", "45", "1"), "line 2:"},  // stdout is not a caller's socket
      {dropfile("2", "-1", "45", "1"), "line 2:"},  // a telnet call needs its socket
      {dropfile("0", "-2", "45", "1"), "line 2:"},
      {dropfile("2", "5", "-1", "1"), "line 9:"},
      {dropfile("2", "5", "99999999999999999999", "1"), "line 9:"},
      {dropfile("2", "5", "45", "7"), "line 10:"},
      {"2\r\n5\r\n", "has 2 lines"},
      {"", "has 0 lines"},
  };
  for (const Case& c : cases) {
    DropFile d;
    std::string err;
    EXPECT_FALSE(parse_door32(c.text, d, err));
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test and the rest of the message may vary.
    EXPECT_EQ(err.rfind(c.error_starts, 0), 0u) << err;
  }
}

TEST(DropFile, TextFieldsLoseControlBytesAndAreBounded) {
  std::string text = dropfile("0", "0", "5", "1");
  std::string hostile = "\x1b[2J" + std::string(500, 'A');
  text.replace(text.find("Ann\r\n"), 3, hostile);
  DropFile d;
  std::string err;
  ASSERT_TRUE(parse_door32(text, d, err)) << err;
  EXPECT_EQ(d.alias.find('\x1b'), std::string::npos);
  // An overlong name is cut to exactly the maximum, not refused: the parse above succeeds with 504
  // bytes in that line.
  EXPECT_EQ(d.alias.size(), pc::board::kDropFileFieldMax);
}

TEST(DropFile, ReadingAFileNamesItInErrors) {
  DropFile d;
  std::string err;
  EXPECT_FALSE(pc::board::read_dropfile("/nonexistent/door32.sys", d, err));
  EXPECT_NE(err.find("/nonexistent/door32.sys"), std::string::npos);
  // A directory exists but holds no text to read, so it has its own message, apart from that for a
  // missing path.
  EXPECT_FALSE(pc::board::read_dropfile("/", d, err));
  EXPECT_NE(err.find("not a regular file"), std::string::npos);

  std::string path = testing::TempDir() + "door32.sys";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(path, std::ios::binary) << dropfile("0", "0", "30", "1");
  ASSERT_TRUE(pc::board::read_dropfile(path, d, err)) << err;
  EXPECT_EQ(d.seconds_left, 30 * 60);
  std::remove(path.c_str());
}

// Each board's way of saying where the caller is and for how long.
TEST(DropFile, ReadsEachFormatAsBoardsWriteIt) {
  struct Case {
    const char* file;
    Format format;
    DropFile::Connection connection;
    int port, node;
    const char* alias;
    long seconds_left;
    DropFile::Emulation emulation;
  };
  using C = DropFile::Connection;
  using E = DropFile::Emulation;
  // DOOR.SYS gives the time left in seconds, the other two formats in minutes, hence 2700 beside
  // 45 * 60. The port is 0 for a local caller and the COM number for a serial one.
  const Case cases[] = {
      {"stdio-door32/DOOR32.SYS", Format::Door32, C::Local, 0, 3, "Nightowl", 45 * 60, E::Ansi},
      {"local-doorsys/DOOR.SYS", Format::DoorSys, C::Local, 0, 1, "Nightowl", 2700, E::Ansi},
      {"serial-doorsys/DOOR.SYS", Format::DoorSys, C::Serial, 1, 2, "JO SMITH", 600, E::Ascii},
      {"local-dorinfo/DORINFO1.DEF", Format::DorInfo, C::Local, 0, 1, "JO SMITH", 45 * 60, E::Ansi},
      {"serial-dorinfo/DORINFO3.DEF", Format::DorInfo, C::Serial, 1, 3, "ANN EXAMPLE", 30 * 60, E::Ascii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DropFile d;
    std::string err;
    ASSERT_TRUE(pc::board::read_dropfile(data_file(c.file), d, err)) << err;
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(d.connection, c.connection);
    EXPECT_EQ(d.handle, -1);  // no descriptor: the caller is on standard input and output
    EXPECT_EQ(d.port, c.port);
    EXPECT_EQ(d.node, c.node);
    EXPECT_EQ(d.alias, c.alias);
    EXPECT_EQ(d.seconds_left, c.seconds_left);
    EXPECT_EQ(d.emulation, c.emulation);
    // The content alone tells the format too (a file under another name).
    EXPECT_EQ(pc::board::dropfile_format("drop.txt", read_text(data_file(c.file))), c.format);
  }
  // The text starts like a DOOR.SYS, yet the result is Door32. The directory is skipped and lower
  // case is accepted.
  EXPECT_EQ(pc::board::dropfile_format("/bbs/node1/door32.sys", "COM1:\r\n"), Format::Door32);  // the name wins
  // With empty text only the name can decide, and a letter may stand where DORINFO1 has its digit.
  EXPECT_EQ(pc::board::dropfile_format("dorinfoa.def", ""), Format::DorInfo);
}

// Starts from a data file that parses and spoils one line or cuts the end off, so the refusal can
// only come from that change.
TEST(DropFile, RefusesFaultyFieldsOfEachFormatNamingTheLine) {
  struct Case {
    const char* file;
    int line;  // replaced by `value`; 0: the file cut after `value` lines
    const char* value;
    const char* error_starts;
  };
  // Several values lie just past a limit: COM256 follows COM255, 86401 is one second more than a
  // day and 1441 one minute more.
  const Case cases[] = {
      {"local-doorsys/DOOR.SYS", 1, "LPT1:", "line 1: the port must be COM0: (local) to COM255:"},
      {"local-doorsys/DOOR.SYS", 1, "COM256:", "line 1:"},
      {"local-doorsys/DOOR.SYS", 4, "node", "line 4: the node number"},
      {"local-doorsys/DOOR.SYS", 18, "86401", "line 18: the seconds left must be a whole number from 0 to 86400"},
      {"local-doorsys/DOOR.SYS", 20, "XX", "line 20: the graphics mode must be GR"},
      {"local-doorsys/DOOR.SYS", 26, "-5", "line 26:"},
      {"local-doorsys/DOOR.SYS", 0, "19", "has 19 lines; a DOOR.SYS file has 52"},
      {"local-dorinfo/DORINFO1.DEF", 4, "COM", "line 4: the port must be COM0 (local) to COM255"},
      {"local-dorinfo/DORINFO1.DEF", 5, "FAST BAUD,N,8,1", "line 5: the baud rate"},
      {"local-dorinfo/DORINFO1.DEF", 10, "4", "line 10: the graphics must be"},
      {"local-dorinfo/DORINFO1.DEF", 12, "1441", "line 12: the minutes left"},
      {"local-dorinfo/DORINFO1.DEF", 0, "3", "has 3 lines; a DORINFO1.DEF file has 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.value);
    std::string text = read_text(data_file(c.file));
    std::string cut;
    std::size_t at = 0;
    for (int n = 1; at < text.size(); ++n) {
      std::size_t end = text.find('\n', at) + 1;
      if (c.line == 0 && n > std::stoi(c.value)) break;
      cut += n == c.line ? std::string(c.value) + "\r\n" : text.substr(at, end - at);
      at = end;
    }
    // The format comes from the name and the unchanged text, so a spoiled first line can't send
    // the text to another format's parser.
    const Format format = pc::board::dropfile_format(c.file, text);
    DropFile d;
    std::string err;
    EXPECT_FALSE(pc::board::parse_dropfile(cut, format, d, err));
    EXPECT_EQ(err.rfind(c.error_starts, 0), 0u) << err;
  }
}

}  // namespace
