// appform on a board: a door started by a board's software (--door), or one
// call of a telnet service of our own on standard input and output (--telnet).
#pragma once

namespace appform_exe {

// True when the arguments ask for a board call.
bool IsBoardCall(int argc, char** argv);
// Runs one call; returns the exit code. Arguments as in kBoardUsage.
int RunBoardCall(int argc, char** argv);

extern const char kBoardUsage[];

}  // namespace appform_exe
