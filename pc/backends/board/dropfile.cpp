// The drop files a board's software writes before it starts a door:
// DOOR32.SYS, DOOR.SYS and DORINFOn.DEF. Every field is outside input:
// numbers are checked against their ranges, text is cut to a bounded length
// and stripped of control characters.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "pc/board.h"

namespace pc::board {

namespace {

// The most lines any format has that a door reads.
constexpr std::size_t kLinesMax = 52;

// Splits at LF, dropping one CR before it; a last line without LF counts.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < kLinesMax) {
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

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// "COM1:" (DOOR.SYS) or "COM1" (DORINFO), any case, the colon optional in
// both; the port number from 0 to 255.
bool com_port(std::string_view s, long& port) {
  s = trim(s);
  if (s.size() < 4 || !same_text(s.substr(0, 3), "COM")) return false;
  s.remove_prefix(3);
  if (s.back() == ':') s.remove_suffix(1);
  return !s.empty() && std::isdigit(static_cast<unsigned char>(s.front())) && number(s, 0, 255, port);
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

// A whole-number field: its line, what the error says, its range.
struct NumberField {
  int line;
  const char* what;
  long lo, hi;
};

// The lines each format has in all.
int format_lines(DropFile::Format f) {
  switch (f) {
    case DropFile::Format::Door32: return 11;
    case DropFile::Format::DoorSys: return 52;
    case DropFile::Format::DorInfo: return 13;
  }
  return 11;
}

// A drop file's lines, numbered from 1 as the formats number them; a line
// past the end reads as empty.
class Lines {
 public:
  Lines(std::string_view text, DropFile::Format format, std::size_t needed, std::string& error)
      : lines_(split_lines(text)), error_(error) {
    if (lines_.size() < needed) {
      error_ = "has " + std::to_string(lines_.size()) + " line" + (lines_.size() == 1 ? "" : "s") + "; a " +
               dropfile_name(format) + " file has " + std::to_string(format_lines(format));
      ok_ = false;
    }
  }
  bool ok() const { return ok_; }
  std::string_view operator[](int n) const {
    return std::size_t(n) <= lines_.size() ? lines_[std::size_t(n - 1)] : std::string_view();
  }
  // Reads each field into v[line]; false (and the error) at the first fault.
  template <std::size_t N>
  bool numbers(const NumberField (&fields)[N], long* v) {
    for (const NumberField& f : fields) {
      if (!number((*this)[f.line], f.lo, f.hi, v[f.line])) return fail(f.line, f.what);
    }
    return true;
  }
  bool fail(int line, const char* what) {
    error_ = "line " + std::to_string(line) + ": " + what;
    return false;
  }

 private:
  std::vector<std::string_view> lines_;
  std::string& error_;
  bool ok_ = true;
};

bool parse_door32(std::string_view text, DropFile& d, std::string& error) {
  Lines lines(text, DropFile::Format::Door32, 11, error);
  if (!lines.ok()) return false;
  static constexpr NumberField kNumbers[] = {
      {1, "the connection type must be 0 (local), 1 (serial) or 2 (telnet)", 0, 2},
      {2, "the connection handle must be a whole number from -1 to 65535", -1, 65535},
      {3, "the baud rate must be a whole number from 0 to 2147483647", 0, 2147483647},
      {5, "the user record number must be a whole number from 0 to 2147483647", 0, 2147483647},
      {8, "the security level must be a whole number from 0 to 65535", 0, 65535},
      {9, "the minutes left must be a whole number from 0 to 1440", 0, 1440},
      {10, "the emulation must be 0 (ASCII), 1 (ANSI), 2 (AVATAR), 3 (RIP) or 4 (MaxGraphics)", 0, 4},
      {11, "the node number must be a whole number from 0 to 65535", 0, 65535},
  };
  long v[12] = {};
  if (!lines.numbers(kNumbers, v)) return false;
  d.connection = static_cast<DropFile::Connection>(v[1]);
  // A local call never uses the handle (boards write 0 or -1 there).
  d.handle = d.connection == DropFile::Connection::Local ? -1 : static_cast<int>(v[2]);
  d.baud = v[3];
  d.board = text_field(lines[4]);
  d.user_record = v[5];
  d.real_name = text_field(lines[6]);
  d.alias = text_field(lines[7]);
  d.security = v[8];
  d.seconds_left = v[9] * 60;
  d.emulation = v[10] == 0 ? DropFile::Emulation::Ascii : DropFile::Emulation::Ansi;
  d.node = static_cast<int>(v[11]);
  if (d.connection != DropFile::Connection::Local && d.handle <= 2)
    return lines.fail(2, "the connection handle must be an inherited descriptor above 2");
  return true;
}

// The port of a DOOR.SYS or DORINFO: COM0 is a local call, any other a
// serial port by name (no descriptor).
void set_port(DropFile& d, long port) {
  d.port = static_cast<int>(port);
  d.connection = port == 0 ? DropFile::Connection::Local : DropFile::Connection::Serial;
  d.handle = -1;
}

bool parse_door_sys(std::string_view text, DropFile& d, std::string& error) {
  // Up to the graphics mode; the handle (line 36) where the file goes that far.
  Lines lines(text, DropFile::Format::DoorSys, 20, error);
  if (!lines.ok()) return false;
  long port = 0;
  if (!com_port(lines[1], port)) return lines.fail(1, "the port must be COM0: (local) to COM255:");
  static constexpr NumberField kNumbers[] = {
      {2, "the baud rate must be a whole number from 0 to 2147483647", 0, 2147483647},
      {4, "the node number must be a whole number from 0 to 65535", 0, 65535},
      {15, "the security level must be a whole number from 0 to 65535", 0, 65535},
      {18, "the seconds left must be a whole number from 0 to 86400", 0, 86400},
      {19, "the minutes left must be a whole number from 0 to 1440", 0, 1440},
  };
  long v[27] = {};
  if (!lines.numbers(kNumbers, v)) return false;
  const std::string_view graphics = trim(lines[20]);
  if (same_text(graphics, "NG") || same_text(graphics, "7E")) {
    d.emulation = DropFile::Emulation::Ascii;
  } else if (same_text(graphics, "GR") || same_text(graphics, "RIP")) {
    d.emulation = DropFile::Emulation::Ansi;
  } else {
    return lines.fail(20, "the graphics mode must be GR (ANSI), NG (ASCII), 7E (7-bit ASCII) or RIP");
  }
  if (!lines[26].empty() && !number(lines[26], 0, 2147483647, v[26]))
    return lines.fail(26, "the user record number must be a whole number from 0 to 2147483647");
  set_port(d, port);
  d.baud = v[2];
  d.node = static_cast<int>(v[4]);
  d.real_name = text_field(lines[10]);
  d.security = v[15];
  d.seconds_left = v[18];
  d.user_record = v[26];
  d.alias = text_field(lines[36]);
  if (d.alias.empty()) d.alias = d.real_name;
  return true;
}

bool parse_dorinfo(std::string_view text, DropFile& d, std::string& error) {
  Lines lines(text, DropFile::Format::DorInfo, 12, error);
  if (!lines.ok()) return false;
  long port = 0;
  if (!com_port(lines[4], port)) return lines.fail(4, "the port must be COM0 (local) to COM255");
  // "38400 BAUD,N,8,1": the number before the first space or comma.
  std::string_view baud = trim(lines[5]);
  baud = baud.substr(0, baud.find_first_of(" ,"));
  long v[13] = {};
  if (!number(baud, 0, 2147483647, v[5]))
    return lines.fail(5, "the baud rate must be a whole number from 0 to 2147483647 (as in 38400 BAUD,N,8,1)");
  static constexpr NumberField kNumbers[] = {
      {10, "the graphics must be 0 (ASCII), 1 (ANSI), 2 (AVATAR) or 3 (ANSI and AVATAR)", 0, 3},
      {11, "the security level must be a whole number from 0 to 65535", 0, 65535},
      {12, "the minutes left must be a whole number from 0 to 1440", 0, 1440},
  };
  if (!lines.numbers(kNumbers, v)) return false;
  set_port(d, port);
  d.board = text_field(lines[1]);
  d.baud = v[5];
  std::string name = text_field(lines[7]);
  const std::string last = text_field(lines[8]);
  if (!name.empty() && !last.empty()) name += ' ';
  name += last;
  d.real_name = d.alias = text_field(name);
  d.emulation = v[10] == 0 ? DropFile::Emulation::Ascii : DropFile::Emulation::Ansi;
  d.security = v[11];
  d.seconds_left = v[12] * 60;
  return true;
}

// The file name without its directories.
std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// DORINFOn.DEF: n is the node, 1-9 or A-Z (10 to 35); -1 for another name.
int dorinfo_node(std::string_view name) {
  if (name.size() != 12 || !same_text(name.substr(0, 7), "DORINFO") || !same_text(name.substr(8), ".DEF")) return -1;
  const auto c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(name[7])));
  if (c >= '1' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
  return -1;
}

}  // namespace

const char* dropfile_name(DropFile::Format f) {
  switch (f) {
    case DropFile::Format::Door32: return "DOOR32.SYS";
    case DropFile::Format::DoorSys: return "DOOR.SYS";
    case DropFile::Format::DorInfo: return "DORINFO1.DEF";
  }
  return "DOOR32.SYS";
}

DropFile::Format dropfile_format(std::string_view file_name, std::string_view text) {
  const std::string_view name = base_name(file_name);
  if (same_text(name, "DOOR32.SYS")) return DropFile::Format::Door32;
  if (same_text(name, "DOOR.SYS")) return DropFile::Format::DoorSys;
  if (dorinfo_node(name) >= 0) return DropFile::Format::DorInfo;
  const std::vector<std::string_view> lines = split_lines(text);
  long port = 0;
  if (!lines.empty() && com_port(lines[0], port)) return DropFile::Format::DoorSys;
  if (lines.size() >= 4 && com_port(lines[3], port)) return DropFile::Format::DorInfo;
  return DropFile::Format::Door32;
}

bool parse_dropfile(std::string_view text, DropFile::Format format, DropFile& out, std::string& error) {
  DropFile d;
  d.format = format;
  bool ok = false;
  switch (format) {
    case DropFile::Format::Door32: ok = parse_door32(text, d, error); break;
    case DropFile::Format::DoorSys: ok = parse_door_sys(text, d, error); break;
    case DropFile::Format::DorInfo: ok = parse_dorinfo(text, d, error); break;
  }
  if (!ok) return false;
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
  if (!parse_dropfile(text, dropfile_format(path, text), out, why)) {
    error = path + ": " + why;
    return false;
  }
  // A DORINFO file says its node in its name only.
  if (out.format == DropFile::Format::DorInfo) out.node = std::max(dorinfo_node(base_name(path)), 0);
  return true;
}

}  // namespace pc::board
