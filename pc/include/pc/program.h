// The program's face of the virtual PC: what code running on it may call.
// Ports, the memory map, the interrupt flag and vectors, the BIOS services
// (video, keyboard, wait, tick count), DOS (screen output, exit, vectors,
// files), and the virtual clock as the program sees it. Every call is a
// "platform call": ticks and frames that fall due meanwhile are delivered in
// it, and after a power-off it throws PowerOff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

// Timer input clocks since power-on. Everything is timed in these.
using Clock = std::uint64_t;

inline constexpr std::uint32_t kPitHz = 1193182;     // timer chip input clock
inline constexpr std::uint32_t kTickClocks = 65536;  // one BIOS tick (about 18.2 Hz)

// Bus time, in eighths of a clock (an eighth is about 105 ns). Computing costs
// nothing; these accesses cost time:
inline constexpr Clock kBusEighths = 8;          // eighths in one clock
inline constexpr Clock kPortEighths = 8;         // an in or out of the timer, speaker or any other port
inline constexpr Clock kAdapterPortEighths = 1;  // an in or out of a display adapter register (3C4h-3DAh)
inline constexpr Clock kVideoWriteEighths = 4;   // a write into video memory (A0000h-BFFFFh): a byte or
                                                 // word written alone, or each word of a block copy

class Machine;
struct Motherboard;

// An interrupt vector. The default vectors point at a handler that does nothing.
using InterruptHandler = void (*)(Machine&);

// Far address in the 1 MiB real-mode space.
struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  constexpr std::uint32_t linear() const { return (std::uint32_t(segment) << 4) + offset; }
};

// The linear address of seg:off in the 1 MiB space (which wraps).
constexpr std::uint32_t linear_address(std::uint16_t seg, std::uint16_t off) {
  return ((std::uint32_t(seg) << 4) + off) & 0xFFFFF;
}

// The two places a program polls: the adapter's input status port (the
// retrace bit) and the BIOS tick count, 4 bytes at 0040:006Ch.
inline constexpr std::uint16_t kStatusPort = 0x3DA;
inline constexpr std::uint32_t kTickCountAddress = 0x46C;
inline constexpr std::uint32_t kTickCountBytes = 4;

// Whether [lin, lin + n) overlaps the tick count.
constexpr bool overlaps_tick_count(std::uint32_t lin, std::size_t n) {
  return lin < kTickCountAddress + kTickCountBytes && lin + n > kTickCountAddress;
}

// Whether the 64 KiB of a segment (wrapping at 1 MiB) hold a byte of the
// tick count: the segments from 0000h to 0046h, and from F047h on.
constexpr bool segment_spans_tick_count(std::uint16_t seg) {
  return seg <= (kTickCountAddress + kTickCountBytes - 1) >> 4 ||
         (std::uint32_t(seg) << 4) + 0xFFFF >= 0x100000 + kTickCountAddress;
}

// Whether a read of n bytes (1 or 2) at seg:off is a read of the tick count.
// The segment alone decides where only it is known at compile time.
constexpr bool reads_tick_count(std::uint16_t seg, std::uint16_t off, std::size_t n) {
  return segment_spans_tick_count(seg) && overlaps_tick_count(linear_address(seg, off), n);
}

// Thrown by dos_exit (function 4Ch): unwinds the program to run_program.
struct ProgramExit {
  int code;
};

// Result of a BIOS/DOS service: the value (AX) and the DOS error number when
// the carry flag would be set (0 means success).
struct DosResult {
  std::uint16_t value = 0;
  std::uint16_t error = 0;
  bool ok() const { return error == 0; }
};

class ProgramFace {
 public:
  // ---- clock ------------------------------------------------------------
  Clock now() const;

  // ---- ports ------------------------------------------------------------
  // Only two kinds of read can be a poll, and only a poll that repeats waits
  // (see HostFace): a read of the status port, and below, a read of the tick
  // count. The reads tell them apart inline, so that where the port or the
  // address is known at compile time a read that cannot be a poll calls code
  // that never waits (the page prepares for resuming only functions that
  // can be on the stack at a wait).
  std::uint8_t in(std::uint16_t port) { return port == kStatusPort ? in_polled(port) : in_plain(port); }
  void out(std::uint16_t port, std::uint8_t value);

  // ---- memory (real-mode addresses) -------------------------------------
  // 0000:0000-9FFF:FFFF RAM (BIOS data area at 0040:0000), A000-BFFF the VGA
  // window the graphics controller selects, C000:0000 on video BIOS ROM.
  std::uint8_t read8(std::uint16_t seg, std::uint16_t off) {
    return reads_tick_count(seg, off, 1) ? read8_polled(seg, off) : read8_plain(seg, off);
  }
  void write8(std::uint16_t seg, std::uint16_t off, std::uint8_t v);
  std::uint16_t read16(std::uint16_t seg, std::uint16_t off) {
    return reads_tick_count(seg, off, 2) ? read16_polled(seg, off) : read16_plain(seg, off);
  }
  void write16(std::uint16_t seg, std::uint16_t off, std::uint16_t v);
  // Block copies, lowest address first; the same as byte loops, but fast.
  void write_block(std::uint16_t seg, std::uint16_t off, const std::uint8_t* src, std::size_t n);
  void read_block(std::uint16_t seg, std::uint16_t off, std::uint8_t* dst, std::size_t n) {
    if (segment_spans_tick_count(seg))
      read_block_polled(seg, off, dst, n);
    else
      read_block_plain(seg, off, dst, n);
  }
  // Read-only view of ROM (fonts) at a far address, `n` bytes, or nullptr.
  const std::uint8_t* rom(FarPtr p, std::size_t n) const;

  // ---- interrupts -------------------------------------------------------
  // The BIOS tick (every kTickClocks: one added to 0040:006Ch, then the 1Ch
  // vector called) is delivered inside the platform call during which it falls
  // due. While masked, ticks wait, and sti delivers every one that fell due.
  // The 1Ch handler runs masked and is never re-entered: ticks due meanwhile
  // follow when it returns.
  void cli();
  void sti();
  bool interrupts_enabled() const;

  // ---- video BIOS, interrupt 10h ----------------------------------------
  void int10_set_mode(std::uint8_t mode);                  // AH=00h (00h-06h, 13h)
  void int10_set_cursor(std::uint8_t row, std::uint8_t col);  // AH=02h, page 0
  void int10_get_cursor(std::uint8_t& row, std::uint8_t& col);  // AH=03h, page 0
  void int10_write_char_attr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count);  // AH=09h
  void int10_teletype(std::uint8_t ch, std::uint8_t colour = 7);  // AH=0Eh
  void int10_set_colour(std::uint8_t bh, std::uint8_t bl);  // AH=0Bh
  // AX=1130h: selector 2 (8x14), 3 (8x8, characters 0-127), 6 (8x16).
  FarPtr int10_font_pointer(std::uint8_t selector, std::uint16_t* bytes_per_char = nullptr);

  // ---- keyboard BIOS, interrupt 16h -------------------------------------
  // Key words are (scan code << 8) | character; a key without a character has
  // character 0.
  bool int16_key_waiting(std::uint16_t* key = nullptr);  // AH=01h; key is peeked
  std::uint16_t int16_read_key();                        // AH=00h; waits
  // Ctrl+Break was pressed (the BIOS break flag).
  bool break_flag() const;
  void clear_break_flag();

  // ---- other BIOS -------------------------------------------------------
  void int15_wait_us(std::uint32_t microseconds);  // AH=86h: wait
  std::uint32_t tick_count();                      // 0040:006Ch, as a program reads it

  // ---- DOS, interrupt 21h -----------------------------------------------
  void dos_write_char(std::uint8_t ch);  // AH=02h: to the screen, like teletype
  [[noreturn]] void dos_exit(std::uint8_t code);  // AH=4Ch
  InterruptHandler dos_get_vector(std::uint8_t n);  // AH=35h
  void dos_set_vector(std::uint8_t n, InterruptHandler h);  // AH=25h
  // Files. Names are code page 437 bytes; '\\' and '/' separate directories,
  // "." is the directory itself and ".." the one above (never above the DOS
  // directory: error 3); relative names lie in the DOS current directory, the
  // root of the drive (the host's working directory unless the host chose
  // another). Every name resolves to a file inside the DOS directory:
  // symbolic links below it are not followed (a linked directory is not found,
  // 3; a linked file is not written through, 5; delete and rename act on the
  // link itself). See pc/dos_names.h. Errors are DOS error numbers
  // (2 file not found, 3 path not found, 4 too many open files, 5 access denied,
  // 6 invalid handle). A write to a full disk returns fewer bytes than asked;
  // one call writes at most 65535 bytes.
  // A read-only file (no write permission on the host) is neither replaced,
  // deleted nor renamed over: 5, even when the host would allow it to root.
  DosResult dos_create(const char* name, std::size_t len);  // AH=3Ch, replaces
  DosResult dos_create_new(const char* name, std::size_t len);  // AH=5Bh: 80 if the name exists
  // AH=5Ah: creates a new file of a name no file has in the directory `dir`
  // (a DOS directory name, "" for the current one) and opens it; `name`
  // receives the new file's full DOS name (the directory, a '\\' where needed,
  // eight hexadecimal digits).
  DosResult dos_create_unique(const char* dir, std::size_t len, std::string& name);
  DosResult dos_write(std::uint16_t handle, const std::uint8_t* data, std::size_t n);  // AH=40h
  DosResult dos_commit(std::uint16_t handle);  // AH=68h: flush to disk
  DosResult dos_close(std::uint16_t handle);   // AH=3Eh
  DosResult dos_delete(const char* name, std::size_t len);  // AH=41h
  DosResult dos_rename(const char* from, std::size_t from_len, const char* to, std::size_t to_len);  // AH=56h, replaces
  // AH=56h as DOS itself did it: 5 when a file of the new name exists, which
  // stays; the check and the rename are one step, so of two processes
  // renaming to one name only one gets it.
  DosResult dos_rename_new(const char* from, std::size_t from_len, const char* to, std::size_t to_len);

 protected:
  ProgramFace() = default;
  ~ProgramFace() = default;
  Motherboard* motherboard_ = nullptr;

 private:
  // The reads above: the _polled ones tell the clock of the poll, the _plain
  // ones are only called where there is none to tell.
  std::uint8_t in_polled(std::uint16_t port);
  std::uint8_t in_plain(std::uint16_t port);
  std::uint8_t read8_polled(std::uint16_t seg, std::uint16_t off);
  std::uint8_t read8_plain(std::uint16_t seg, std::uint16_t off);
  std::uint16_t read16_polled(std::uint16_t seg, std::uint16_t off);
  std::uint16_t read16_plain(std::uint16_t seg, std::uint16_t off);
  void read_block_polled(std::uint16_t seg, std::uint16_t off, std::uint8_t* dst, std::size_t n);
  void read_block_plain(std::uint16_t seg, std::uint16_t off, std::uint8_t* dst, std::size_t n);
};

// Scan codes of the keys the backends translate (set 1, as the BIOS reports them).
namespace scan {
inline constexpr std::uint8_t Esc = 0x01, Backspace = 0x0E, Tab = 0x0F, Enter = 0x1C, Space = 0x39;
inline constexpr std::uint8_t F1 = 0x3B, F10 = 0x44, Home = 0x47, Up = 0x48, PageUp = 0x49, Left = 0x4B,
                              Right = 0x4D, End = 0x4F, Down = 0x50, PageDown = 0x51, Insert = 0x52,
                              Delete = 0x53;
}  // namespace scan

inline constexpr std::uint16_t key_word(std::uint8_t scan_code, std::uint8_t ch) {
  return std::uint16_t((scan_code << 8) | ch);
}

// The scan code of the key that types the ASCII character `c` on a US
// keyboard (letters, digits, punctuation, space; shifted or not), or 0 when
// no key types it.
constexpr std::uint8_t scan_code_of_ascii(char32_t c) {
  // Rows of the keyboard, unshifted and shifted, with their first scan code.
  struct Row {
    const char* plain;
    const char* shifted;
    std::uint8_t first;
  };
  constexpr Row kRows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  if (c == ' ') return scan::Space;
  for (const Row& r : kRows)
    for (unsigned i = 0; r.plain[i] != 0; ++i)
      if (char32_t(r.plain[i]) == c || char32_t(r.shifted[i]) == c) return std::uint8_t(r.first + i);
  return 0;
}

// One key from the host's keyboard, as every backend hands it to the machine
// (HostFace::press): a BIOS key word, or Ctrl+Break, which has no word (the
// BIOS empties its buffer and sets the break flag).
struct KeyEvent {
  enum class Kind : std::uint8_t { Word, CtrlBreak };
  Kind kind = Kind::Word;
  std::uint16_t word = 0;  // Kind::Word

  constexpr KeyEvent() = default;
  constexpr KeyEvent(std::uint16_t key_word) : word(key_word) {}  // NOLINT: a key word is a key
  static constexpr KeyEvent ctrl_break() {
    KeyEvent e;
    e.kind = Kind::CtrlBreak;
    return e;
  }
  constexpr bool is_ctrl_break() const { return kind == Kind::CtrlBreak; }
  constexpr bool operator==(const KeyEvent&) const = default;
};

}  // namespace pc
