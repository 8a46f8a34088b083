// Board connections: the drop file a board's software writes for a door
// program, and the telnet layer of a caller's connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pc::board {

// The drop files a board's software writes for a door, each a text file of
// numbered lines (CR LF or LF); lines past the last one read are ignored.
// DOOR32.SYS, eleven lines:
//   1 connection type: 0 local, 1 serial, 2 telnet
//   2 handle of the connection (an inherited file descriptor; 0 or -1 when local)
//   3 baud rate          4 board software name and version
//   5 user record number 6 real name   7 handle (the name callers know)
//   8 security level     9 minutes left this call
//  10 emulation: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGraphics
//  11 node number
// DOOR.SYS, 52 lines; the door reads
//   1 port: COM0: local, COM1: and up a serial port
//   2 baud rate   4 node number   10 real name   15 security level
//  18 seconds left this call   19 minutes left   20 graphics: GR ANSI, NG ASCII,
//     7E 7-bit ASCII, RIP   26 user record number   36 handle (may be empty)
// DORINFOn.DEF (n the node), 13 lines:
//   1 board name   2, 3 sysop's first and last name   4 port: COM0 local, COM1 and up
//   5 baud rate as "38400 BAUD,N,8,1"   6 networked   7, 8 caller's first and last name
//   9 city   10 graphics: 0 ASCII, 1 ANSI, 2 AVATAR, 3 ANSI and AVATAR
//  11 security level   12 minutes left   13 -1 with a FOSSIL driver, else 0
struct DropFile {
  enum class Format : std::uint8_t { Door32, DoorSys, DorInfo };
  // Local: the caller is on standard input and output. Serial and telnet: on
  // the inherited descriptor `handle`, or, where the file names a serial port
  // (DOOR.SYS, DORINFO), on standard input and output too: there are no
  // serial ports here, a board on this system hands the door its caller that way.
  enum class Connection : std::uint8_t { Local, Serial, Telnet };
  enum class Emulation : std::uint8_t { Ascii, Ansi };  // AVATAR, RIP and MaxGraphics callers get ANSI
  Format format = Format::Door32;
  Connection connection = Connection::Local;
  int handle = -1;        // -1: none (local, or a serial port by name)
  int port = 0;           // the COM port number a DOOR.SYS or DORINFO names
  long baud = 0;
  std::string board;      // code page 437 bytes, control characters removed
  long user_record = 0;
  std::string real_name;  // likewise
  std::string alias;      // the name callers know (the real name where the file has none)
  long security = 0;
  long seconds_left = 0;  // from 0 to 86400
  Emulation emulation = Emulation::Ansi;
  int node = 0;
};

// The file name a format has (the DORINFO one for node 1).
const char* dropfile_name(DropFile::Format f);
// The format of a drop file: from its name where that is one of the three
// (any case; DORINFOn.DEF for any n), else from what it holds.
DropFile::Format dropfile_format(std::string_view file_name, std::string_view text);

// Longest text field kept, in bytes; longer ones are cut.
inline constexpr std::size_t kDropFileFieldMax = 80;
// Largest drop file read; a larger one is refused.
inline constexpr std::size_t kDropFileMaxBytes = 64 * 1024;

// Parses the text of a drop file of the format given. On a fault, false and a
// one-line reason naming the line ("line 9: the minutes left must be a whole
// number from 0 to 1440").
bool parse_dropfile(std::string_view text, DropFile::Format format, DropFile& out, std::string& error);
// Reads and parses the file at `path`, of the format its name or content
// gives; errors name the file.
bool read_dropfile(const std::string& path, DropFile& out, std::string& error);

// What a caller's terminal type says about the bytes it wants. The name is
// compared with a fixed list only; it never becomes a path or a terminfo name.
enum class Charset : std::uint8_t { Cp437, Utf8 };
struct TerminalType {
  Charset charset = Charset::Cp437;
  bool ice_colours = false;  // bright backgrounds through the blink bit
  bool known = false;
};
TerminalType classify_terminal_type(std::string_view name);

// The telnet layer of one connection, through libtelnet. Bytes from the
// caller go in through receive(); the caller's data, output to send and
// option news come out through the callbacks. send() escapes IAC bytes.
class Telnet {
 public:
  struct Callbacks {
    std::function<void(const char*, std::size_t)> data;      // caller's bytes, commands removed
    std::function<void(const char*, std::size_t)> transmit;  // to be written to the connection
    std::function<void(int columns, int rows)> window_size;  // NAWS
    std::function<void(std::string_view name)> terminal_type;  // TTYPE IS
    std::function<void(std::string_view what)> protocol_error;  // the stream cannot be followed
  };
  // `negotiate`: ask for the options of a service of our own (WILL ECHO, WILL
  // SGA, binary both ways, DO NAWS, DO TTYPE). A door behind a board's
  // software only answers and filters: the board has negotiated already.
  Telnet(Callbacks cb, bool negotiate);
  ~Telnet();
  Telnet(const Telnet&) = delete;
  Telnet& operator=(const Telnet&) = delete;

  // Sends the opening requests (when negotiating).
  void start();
  void receive(const char* bytes, std::size_t n);
  void send(const char* bytes, std::size_t n);
  bool window_size_known() const { return columns_ > 0; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int columns_ = 0, rows_ = 0;
};

}  // namespace pc::board
