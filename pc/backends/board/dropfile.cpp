// DOOR32.SYS: the drop file a board's software writes before it starts a door.
// Every field is outside input: numbers are checked against their ranges,
// text is cut to a bounded length and stripped of control characters.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "pc/board.h"

namespace pc::board {

namespace {

constexpr int kLines = 11;

// Splits at LF, dropping one CR before it; a last line without LF counts.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < std::size_t(kLines)) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool number(std::string_view s, long lo, long hi, long& out) {
  s = trim(s);
  if (s.empty()) return false;
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Code page 437 text: control characters (00h-1Fh, 7Fh) go, at most
// kDropFileFieldMax bytes stay.
std::string text_field(std::string_view s) {
  s = trim(s);
  std::string out;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) continue;
    if (out.size() == kDropFileFieldMax) break;
    out.push_back(c);
  }
  return out;
}

struct NumberField {
  int line;
  const char* what;
  long lo, hi;
};

}  // namespace

bool parse_dropfile(std::string_view text, DropFile& out, std::string& error) {
  std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() < std::size_t(kLines)) {
    error = "has " + std::to_string(lines.size()) + " lines; a DOOR32.SYS file has " + std::to_string(kLines);
    return false;
  }
  auto line = [&](int n) { return lines[std::size_t(n - 1)]; };
  static constexpr NumberField kNumbers[] = {
      {1, "the connection type must be 0 (local), 1 (serial) or 2 (telnet)", 0, 2},
      {2, "the connection handle must be a whole number from 0 to 65535", 0, 65535},
      {3, "the baud rate must be a whole number from 0 to 2147483647", 0, 2147483647},
      {5, "the user record number must be a whole number from 0 to 2147483647", 0, 2147483647},
      {8, "the security level must be a whole number from 0 to 65535", 0, 65535},
      {9, "the minutes left must be a whole number from 0 to 1440", 0, 1440},
      {10, "the emulation must be 0 (ASCII), 1 (ANSI), 2 (AVATAR), 3 (RIP) or 4 (MaxGraphics)", 0, 4},
      {11, "the node number must be a whole number from 0 to 65535", 0, 65535},
  };
  long v[12] = {};
  for (const NumberField& f : kNumbers) {
    if (!number(line(f.line), f.lo, f.hi, v[f.line])) {
      error = "line " + std::to_string(f.line) + ": " + f.what;
      return false;
    }
  }
  DropFile d;
  d.connection = static_cast<DropFile::Connection>(v[1]);
  d.handle = static_cast<int>(v[2]);
  d.baud = v[3];
  d.board = text_field(line(4));
  d.user_record = v[5];
  d.real_name = text_field(line(6));
  d.alias = text_field(line(7));
  d.security = v[8];
  d.minutes_left = static_cast<int>(v[9]);
  d.emulation = v[10] == 0 ? DropFile::Emulation::Ascii : DropFile::Emulation::Ansi;
  d.node = static_cast<int>(v[11]);
  if (d.connection != DropFile::Connection::Local && d.handle <= 2) {
    error = "line 2: the connection handle must be an inherited descriptor above 2";
    return false;
  }
  out = std::move(d);
  return true;
}

bool read_dropfile(const std::string& path, DropFile& out, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path + ": not a regular file";
    return false;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, std::size_t(n));
    if (text.size() > kDropFileMaxBytes) {
      ::close(fd);
      error = path + ": larger than " + std::to_string(kDropFileMaxBytes / 1024) + " KiB; not a drop file";
      return false;
    }
  }
  ::close(fd);
  std::string why;
  if (!parse_dropfile(text, out, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace pc::board
