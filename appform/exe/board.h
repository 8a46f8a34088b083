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
  long max_calls = 0;     // --max-calls: calls at once; 0: no count of our own
  std::string run_dir = "/run/appform";  // --run-dir: the lock files of --max-calls
  long max_files = 1000;  // --max-files: files in the DOS directory before callers are turned away
  long max_bytes = 16L << 20;  // --max-bytes: likewise, bytes in them
  bool operator==(const BoardArgs&) const = default;
};

// Runs one call; returns the exit code (2 after a usage error).
int RunBoardCall(const BoardArgs& args);

// Ends a call that cannot be served (its directory or settings unusable):
// a telnet caller is told so in one plain line, the log gets `why`.
// Returns the exit code, 1.
int RefuseCall(const BoardArgs& args, const std::string& why);

}  // namespace appform_exe
