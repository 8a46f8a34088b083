// appform on a board: a door started by a board's software (--door), or one
// call of a telnet service of our own on standard input and output (--telnet).
#pragma once

#include <string>

namespace appform_exe {

// The board options (appform.cpp's option table); any of them asks for a call.
struct BoardArgs {
  std::string door_file;  // --door
  bool telnet = false;    // --telnet
  std::string dir;        // --dir
  long idle = 300;        // --idle, seconds
  long time_limit = 0;    // --time-limit, seconds; 0: the default (telnet: an hour; door: the drop file's)
  bool stdio = false;     // --stdio: a door's caller is on standard input and output
  bool operator==(const BoardArgs&) const = default;
};

// Runs one call; returns the exit code (2 after a usage error).
int RunBoardCall(const BoardArgs& args);

}  // namespace appform_exe
