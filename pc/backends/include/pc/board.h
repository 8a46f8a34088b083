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

// DOOR32.SYS, eleven lines (CR LF or LF):
//   1 connection type: 0 local, 1 serial, 2 telnet
//   2 handle of the connection (an inherited file descriptor; 0 when local)
//   3 baud rate          4 board software name and version
//   5 user record number 6 real name   7 handle (the name callers know)
//   8 security level     9 minutes left this call
//  10 emulation: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGraphics
//  11 node number
// Lines past the eleventh are ignored, as the format asks of readers.
struct DropFile {
  enum class Connection : std::uint8_t { Local, Serial, Telnet };
  enum class Emulation : std::uint8_t { Ascii, Ansi };  // AVATAR, RIP and MaxGraphics callers get ANSI
  Connection connection = Connection::Local;
  int handle = -1;
  long baud = 0;
  std::string board;      // code page 437 bytes, control characters removed
  long user_record = 0;
  std::string real_name;  // likewise
  std::string alias;      // the handle (line 7)
  long security = 0;
  int minutes_left = 0;
  Emulation emulation = Emulation::Ansi;
  int node = 0;
};

// Longest text field kept, in bytes; longer ones are cut.
inline constexpr std::size_t kDropFileFieldMax = 80;
// Largest drop file read; a larger one is refused.
inline constexpr std::size_t kDropFileMaxBytes = 64 * 1024;

// Parses the text of a drop file. On a fault, false and a one-line reason
// naming the line ("line 9: minutes left must be a whole number from 0 to 1440").
bool parse_dropfile(std::string_view text, DropFile& out, std::string& error);
// Reads and parses the file at `path`; errors name the file.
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
