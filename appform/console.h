// The text console under all of appform: the 80x25 colour text screen (the
// window is the whole screen), a 1-based cursor, the current text attribute,
// keys, waits, tone and text files, on the virtual PC.
#pragma once

#include <cstdint>

#include "appform/pstring.h"
#include "pc/machine.h"

namespace appform {

// Bits 0-3 foreground, 4-6 background, 7 blink.
namespace console {
extern std::uint8_t TextAttribute;
extern std::uint8_t NormalAttribute;
// Characters go straight into video memory (on, at start) or through the BIOS.
extern bool DirectScreenWrites;
}  // namespace console

// Start: NormalAttribute := the attribute under the cursor with its blink bit
// cleared; TextAttribute := it.
void StartConsole(pc::Machine& m);
pc::Machine& ConsoleMachine();

// ch at the cursor in TextAttribute, cursor right, wrapping to the next row and
// scrolling the screen up below row 25. 13 column 1; 10 down a row; 8 left
// unless at column 1; 7 beep.
void WriteChar(std::uint8_t ch);
void WriteLineEnd();  // WriteChar 13, 10
void WriteText(const ShortString& s);
void WriteLine(const ShortString& s);  // WriteText, then WriteLineEnd

void MoveCursor(int x, int y);  // ignored when outside the window
int CursorColumn();
int CursorRow();
void ClearWindow();     // spaces in TextAttribute; cursor to 1, 1
void ClearToLineEnd();  // spaces from the cursor to the last column

void SetForeground(std::uint8_t c);  // c > 15 becomes (c mod 16) + 128
void SetBackground(std::uint8_t c);
void RestoreNormalAttribute();
void SetTextMode(std::uint8_t m);       // 0-3
void EnterCgaGraphics(std::uint8_t m);  // 4-6

bool KeyWaiting();      // a key byte waits (also an extended key's second byte)
std::uint8_t GetKey();  // waits; a key without a character gives 0, then its scan code
// At the cursor: bytes 32-255 kept and echoed up to 126, an extended key's scan
// code too; Backspace drops the last, Esc all; Enter ends and echoes WriteLineEnd.
void ReadLine(ShortString& line);

void WaitMs(std::uint16_t ms);
void StartTone(std::uint16_t hz);  // hz <= 18: nothing
void StopTone();

// Text files. Each returns 0 or the DOS error number of the failure (101 for a
// short write: the disk is full); the caller decides when to report it with
// RunError.
struct TextFile {
  std::uint16_t handle = 0;
  bool open = false;
};
std::uint16_t FileCreate(TextFile& f, const ShortString& name);  // replaces an existing file
std::uint16_t FileCreateNew(TextFile& f, const ShortString& name);  // 80 when the name exists
// A new file of a name nobody has in directory `dir` ("" the current one, else
// ending in "\\" or a drive); `name` receives its full name (DOS function 5Ah).
std::uint16_t FileCreateUnique(TextFile& f, const ShortString& dir, ShortString& name);
std::uint16_t FileWrite(TextFile& f, const ShortString& text);
std::uint16_t FileWriteLineEnd(TextFile& f);  // 13, 10
std::uint16_t FileFlush(TextFile& f);          // to disk
std::uint16_t FileClose(TextFile& f);
std::uint16_t FileErase(const ShortString& name);
std::uint16_t FileRename(const ShortString& from, const ShortString& to);
std::uint16_t FileRenameNew(const ShortString& from, const ShortString& to);  // 5 when `to` exists

// The I/O-error rule: "Runtime error " + the number in three digits + " at " +
// the location + "." and a line end on standard output; exit code the number.
[[noreturn]] void RunError(std::uint16_t code, std::uint16_t location);

}  // namespace appform
