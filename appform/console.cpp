// The text console on the virtual PC. The window is the whole screen; the
// cursor is kept 1-based here and mirrored into the hardware cursor after
// every operation that moves it. With DirectScreenWrites on, characters go
// straight into the text buffer at B800h; off (after EnterCgaGraphics) they go
// through the video BIOS.
#include "appform/console.h"

#include <string>

namespace appform {

namespace console {
std::uint8_t TextAttribute = 0x07;
std::uint8_t NormalAttribute = 0x07;
bool DirectScreenWrites = true;
}  // namespace console

namespace {

constexpr std::uint16_t kTextSegment = 0xB800;
constexpr int kRows = 25;

pc::Machine* Console = nullptr;
int CursorX = 1;  // column, 1-based
int CursorY = 1;  // row, 1-based
// The scan code GetKey still owes after returning the 0 of an extended key.
int PendingScan = -1;

// Columns of the window in the current mode, from the BIOS's video mode byte
// (0040:0049), as a program reads it.
int WindowWidth() {
  const std::uint8_t mode = Console->read8(0x40, 0x49);
  if (mode == 0 || mode == 1 || mode == 4 || mode == 5) return 40;
  return 80;
}

void SyncCursor() {
  Console->int10_set_cursor(static_cast<std::uint8_t>(CursorY - 1), static_cast<std::uint8_t>(CursorX - 1));
}

std::uint16_t CellOffset(int x, int y) { return static_cast<std::uint16_t>(((y - 1) * WindowWidth() + (x - 1)) * 2); }

// `count` copies of ch from column x of row y, within that row.
void FillCells(int x, int y, std::uint8_t ch, std::uint8_t attr, int count) {
  if (count <= 0) return;
  if (console::DirectScreenWrites) {
    std::uint8_t row[160];
    for (int i = 0; i < count; ++i) {
      row[2 * i] = ch;
      row[2 * i + 1] = attr;
    }
    Console->write_block(kTextSegment, CellOffset(x, y), row, static_cast<std::size_t>(count) * 2);
  } else {
    Console->int10_set_cursor(static_cast<std::uint8_t>(y - 1), static_cast<std::uint8_t>(x - 1));
    Console->int10_write_char_attr(ch, attr, static_cast<std::uint16_t>(count));
  }
}

// Moves every row up by one and blanks the last in TextAttribute.
void ScrollUp() {
  const int width = WindowWidth();
  if (console::DirectScreenWrites) {
    std::uint8_t rows[2 * 80 * (kRows - 1)];
    const std::size_t bytes = static_cast<std::size_t>(2 * width * (kRows - 1));
    Console->read_block(kTextSegment, CellOffset(1, 2), rows, bytes);
    Console->write_block(kTextSegment, 0, rows, bytes);
    FillCells(1, kRows, ' ', console::TextAttribute, width);
  } else {
    // A line feed on the last row makes the BIOS scroll the screen.
    Console->int10_set_cursor(kRows - 1, 0);
    Console->int10_teletype(10, console::TextAttribute);
  }
}

void LineFeed() {
  if (CursorY < kRows) {
    ++CursorY;
  } else {
    ScrollUp();
  }
}

// WriteChar without the break check (also used to report the break itself).
void PutChar(std::uint8_t ch) {
  const int width = WindowWidth();
  if (CursorX > width) CursorX = width;  // after a switch to a narrower mode
  switch (ch) {
    case 13:
      CursorX = 1;
      break;
    case 10:
      LineFeed();
      break;
    case 8:
      if (CursorX > 1) --CursorX;
      break;
    case 7:
      StartTone(800);
      WaitMs(200);
      StopTone();
      break;
    default:
      FillCells(CursorX, CursorY, ch, console::TextAttribute, 1);
      if (++CursorX > width) {
        CursorX = 1;
        LineFeed();
      }
      break;
  }
  SyncCursor();
}

// Ctrl+Break ends the program at the next keyboard or screen operation. The
// break flag stays set, so the host sees the run ended by Ctrl+Break.
void CheckBreak() {
  if (!Console->break_flag()) return;
  PendingScan = -1;
  while (Console->int16_key_waiting()) Console->int16_read_key();
  PutChar('^');
  PutChar('C');
  PutChar(13);
  PutChar(10);
  Console->dos_exit(255);
}

// Puts a blank over the character before the cursor and moves back onto it,
// also across the start of a row that the echo wrapped into.
void EraseBack() {
  if (CursorX > 1) {
    --CursorX;
  } else if (CursorY > 1) {
    --CursorY;
    CursorX = WindowWidth();
  } else {
    return;
  }
  FillCells(CursorX, CursorY, ' ', console::TextAttribute, 1);
  SyncCursor();
}

std::uint16_t NotOpen() { return 103; }

}  // namespace

void StartConsole(pc::Machine& m) {
  Console = &m;
  PendingScan = -1;
  console::DirectScreenWrites = true;
  std::uint8_t row = 0, col = 0;
  m.int10_get_cursor(row, col);
  const int width = WindowWidth();
  CursorX = col < width ? col + 1 : width;
  CursorY = row < kRows ? row + 1 : kRows;
  const std::uint8_t attr = m.read8(kTextSegment, static_cast<std::uint16_t>(CellOffset(CursorX, CursorY) + 1));
  console::NormalAttribute = static_cast<std::uint8_t>(attr & 0x7F);
  console::TextAttribute = console::NormalAttribute;
  SyncCursor();
}

pc::Machine& ConsoleMachine() { return *Console; }

void WriteChar(std::uint8_t ch) {
  CheckBreak();
  PutChar(ch);
}

void WriteLineEnd() {
  WriteChar(13);
  WriteChar(10);
}

void WriteText(const ShortString& s) {
  for (int i = 0; i < s.length; ++i) WriteChar(s.chars[i]);
}

void WriteLine(const ShortString& s) {
  WriteText(s);
  WriteLineEnd();
}

void MoveCursor(int x, int y) {
  CheckBreak();
  if (x < 1 || x > WindowWidth() || y < 1 || y > kRows) return;
  CursorX = x;
  CursorY = y;
  SyncCursor();
}

int CursorColumn() { return CursorX; }
int CursorRow() { return CursorY; }

void ClearWindow() {
  CheckBreak();
  const int width = WindowWidth();
  for (int y = 1; y <= kRows; ++y) FillCells(1, y, ' ', console::TextAttribute, width);
  CursorX = 1;
  CursorY = 1;
  SyncCursor();
}

void ClearToLineEnd() {
  CheckBreak();
  const int width = WindowWidth();
  if (CursorX > width) return;
  FillCells(CursorX, CursorY, ' ', console::TextAttribute, width - CursorX + 1);
  SyncCursor();
}

void SetForeground(std::uint8_t c) {
  if (c > 15) c = static_cast<std::uint8_t>((c % 16) + 128);
  console::TextAttribute = static_cast<std::uint8_t>((console::TextAttribute & 0x70) | c);
}

void SetBackground(std::uint8_t c) {
  console::TextAttribute = static_cast<std::uint8_t>((console::TextAttribute & 0x8F) | ((c & 7) << 4));
}

void RestoreNormalAttribute() { console::TextAttribute = console::NormalAttribute; }

void SetTextMode(std::uint8_t mode) {
  CheckBreak();
  if (mode > 3) return;
  Console->int10_set_mode(mode);
  console::DirectScreenWrites = true;
  console::TextAttribute = console::NormalAttribute;
  CursorX = 1;
  CursorY = 1;
  SyncCursor();
}

void EnterCgaGraphics(std::uint8_t mode) {
  CheckBreak();
  if (mode < 4 || mode > 6) return;
  console::DirectScreenWrites = false;
  const std::uint8_t equipment = Console->read8(0x0040, 0x0010);
  Console->write8(0x0040, 0x0010, static_cast<std::uint8_t>((equipment & ~0x30) | 0x20));
  Console->int10_set_mode(mode);
  Console->int10_set_colour(1, 0);                 // palette 0
  Console->int10_set_colour(0, mode == 6 ? 15 : 0);  // colour register
  if (CursorX > WindowWidth()) CursorX = WindowWidth();
  SyncCursor();
}

bool KeyWaiting() {
  CheckBreak();
  return PendingScan >= 0 || Console->int16_key_waiting();
}

std::uint8_t GetKey() {
  CheckBreak();
  if (PendingScan >= 0) {
    const auto scan = static_cast<std::uint8_t>(PendingScan);
    PendingScan = -1;
    return scan;
  }
  // Each poll lets the virtual clock jump to the next key (or break).
  while (!Console->int16_key_waiting()) CheckBreak();
  CheckBreak();
  const std::uint16_t key = Console->int16_read_key();
  const auto ch = static_cast<std::uint8_t>(key & 0xFF);
  if (ch == 0) PendingScan = key >> 8;
  return ch;
}

void ReadLine(ShortString& line) {
  constexpr int kMaxLine = 126;
  line.length = 0;
  for (;;) {
    std::uint8_t key = GetKey();
    if (key == 0) {
      // An extended key: its scan code is kept like a character, never taken
      // for Enter, Backspace or Esc.
      key = GetKey();
      if (key >= 32 && line.length < kMaxLine) {
        line.append(key);
        WriteChar(key);
      }
      continue;
    }
    if (key == 13) {
      WriteLineEnd();
      return;
    }
    if (key == 8) {
      if (line.length > 0) {
        --line.length;
        EraseBack();
      }
    } else if (key == 27) {
      while (line.length > 0) {
        --line.length;
        EraseBack();
      }
    } else if (key >= 32 && line.length < kMaxLine) {
      line.append(key);
      WriteChar(key);
    }
  }
}

void WaitMs(std::uint16_t ms) { Console->int15_wait_us(static_cast<std::uint32_t>(ms) * 1000u); }

void StartTone(std::uint16_t hz) {
  if (hz <= 18) return;
  const std::uint32_t divisor = 1193181u / hz;
  Console->out(0x43, 0xB6);  // channel 2, low then high byte, square wave
  Console->out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
  Console->out(0x42, static_cast<std::uint8_t>(divisor >> 8));
  Console->out(0x61, static_cast<std::uint8_t>(Console->in(0x61) | 0x03));
}

void StopTone() { Console->out(0x61, static_cast<std::uint8_t>(Console->in(0x61) & 0xFC)); }

namespace {

std::uint16_t Create(TextFile& f, const ShortString& name, bool must_be_new) {
  if (f.open) {
    const std::uint16_t error = FileClose(f);
    if (error != 0) return error;
  }
  const char* chars = reinterpret_cast<const char*>(name.chars);
  const pc::DosResult r =
      must_be_new ? Console->dos_create_new(chars, name.length) : Console->dos_create(chars, name.length);
  if (!r.ok()) return r.error;
  f.handle = r.value;
  f.open = true;
  return 0;
}

}  // namespace

std::uint16_t FileCreate(TextFile& f, const ShortString& name) { return Create(f, name, false); }

std::uint16_t FileCreateNew(TextFile& f, const ShortString& name) { return Create(f, name, true); }

std::uint16_t FileCreateUnique(TextFile& f, const ShortString& dir, ShortString& name) {
  if (f.open) {
    const std::uint16_t error = FileClose(f);
    if (error != 0) return error;
  }
  std::string full;
  const pc::DosResult r = Console->dos_create_unique(reinterpret_cast<const char*>(dir.chars), dir.length, full);
  if (!r.ok()) return r.error;
  f.handle = r.value;
  f.open = true;
  name = ShortString();
  for (char c : full) name.append(static_cast<std::uint8_t>(c));
  // A name too long for a string could not be named again: refused (a
  // directory from a 126-character line always leaves room).
  if (name.length != full.size()) {
    FileClose(f);
    Console->dos_delete(full.data(), full.size());
    return 3;
  }
  return 0;
}

std::uint16_t FileWrite(TextFile& f, const ShortString& text) {
  if (!f.open) return NotOpen();
  if (text.length == 0) return 0;
  const pc::DosResult r = Console->dos_write(f.handle, text.chars, text.length);
  if (!r.ok()) return r.error;
  if (r.value < text.length) return 101;  // disk full
  return 0;
}

std::uint16_t FileWriteLineEnd(TextFile& f) {
  ShortString end;
  end.append(13);
  end.append(10);
  return FileWrite(f, end);
}

std::uint16_t FileFlush(TextFile& f) {
  if (!f.open) return NotOpen();
  return Console->dos_commit(f.handle).error;
}

std::uint16_t FileClose(TextFile& f) {
  if (!f.open) return NotOpen();
  f.open = false;
  return Console->dos_close(f.handle).error;
}

std::uint16_t FileErase(const ShortString& name) {
  return Console->dos_delete(reinterpret_cast<const char*>(name.chars), name.length).error;
}

std::uint16_t FileRename(const ShortString& from, const ShortString& to) {
  return Console
      ->dos_rename(reinterpret_cast<const char*>(from.chars), from.length, reinterpret_cast<const char*>(to.chars),
                   to.length)
      .error;
}

std::uint16_t FileRenameNew(const ShortString& from, const ShortString& to) {
  return Console
      ->dos_rename_new(reinterpret_cast<const char*>(from.chars), from.length, reinterpret_cast<const char*>(to.chars),
                       to.length)
      .error;
}

void RunError(std::uint16_t code, std::uint16_t location) {
  static const char kHex[] = "0123456789ABCDEF";
  char text[40];
  int n = 0;
  for (const char* p = "Runtime error "; *p; ++p) text[n++] = *p;
  const unsigned number = code % 1000u;
  text[n++] = static_cast<char>('0' + number / 100);
  text[n++] = static_cast<char>('0' + number / 10 % 10);
  text[n++] = static_cast<char>('0' + number % 10);
  for (const char* p = " at 0000:"; *p; ++p) text[n++] = *p;
  for (int shift = 12; shift >= 0; shift -= 4) text[n++] = kHex[(location >> shift) & 0xF];
  text[n++] = '.';
  text[n++] = 13;
  text[n++] = 10;
  for (int i = 0; i < n; ++i) Console->dos_write_char(static_cast<std::uint8_t>(text[i]));
  Console->dos_exit(static_cast<std::uint8_t>(code > 255 ? 255 : code));
}

}  // namespace appform
