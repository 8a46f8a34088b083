// The virtual PC: one machine object with a virtual clock, the few devices the
// programs touch (VGA, timer, speaker, keyboard), the BIOS data area and the
// BIOS/DOS services they call. It knows nothing of either program and nothing
// of where frames, sound and keys go; a Backend does that.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Timer input clocks since power-on. Everything is timed in these.
using Clock = std::uint64_t;

inline constexpr std::uint32_t kPitHz = 1193182;     // timer chip input clock
inline constexpr std::uint32_t kTickClocks = 65536;  // one BIOS tick (about 18.2 Hz)

// A 70 Hz frame (modes 03h and 13h) is 449 lines of 800 dots at 25.175 MHz.
// Frame n starts at clock floor(n * kFrameNum / kFrameDen); the retrace bit of
// port 3DAh is set for kRetraceClocks from each frame start.
inline constexpr std::uint64_t kFrameNum = 359200ull * kPitHz;
inline constexpr std::uint64_t kFrameDen = 25175000ull;
inline constexpr Clock kRetraceClocks = 76;  // two lines
inline constexpr Clock kPortClocks = 1;      // cost of one in/out

inline constexpr Clock frame_start(std::uint64_t n) { return n * kFrameNum / kFrameDen; }

class Machine;
class Backend;
struct ProgramEnd;

// An interrupt vector. The default vectors point at a handler that does nothing.
using InterruptHandler = void (*)(Machine&);

// Far address in the 1 MiB real-mode space.
struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  constexpr std::uint32_t linear() const { return (std::uint32_t(segment) << 4) + offset; }
};

// Thrown by dos_exit (function 4Ch): unwinds the program to run_program.
struct ProgramExit {
  int code;
};
// Thrown from the next platform call once the host has ended the session
// (window closed, terminal hung up, SIGTERM).
struct PowerOff {
  int code;
};
// Thrown when virtual time passes the limit set with set_time_limit (headless
// runs and tests), including a wait for input that no scheduled key can end.
struct TimeLimitReached {};

// A change of what the speaker does: from `time` on it sounds a square wave of
// kPitHz / divisor Hz (divisor 0 means 65536) when `on`, else it is silent.
struct SpeakerEvent {
  Clock time = 0;
  std::uint16_t divisor = 0;
  bool on = false;
};

// One recorded port access or interrupt-flag change (see set_port_trace).
struct PortAccess {
  enum Kind : std::uint8_t { In, Out, Cli, Sti } kind;
  std::uint16_t port;
  std::uint8_t value;
  Clock time;
};

// Result of a BIOS/DOS service: the value (AX) and the DOS error number when
// the carry flag would be set (0 means success).
struct DosResult {
  std::uint16_t value = 0;
  std::uint16_t error = 0;
  bool ok() const { return error == 0; }
};

// The VGA state the display is drawn from. Video memory is four 64 KiB planes,
// stored interleaved: byte `plane` of plane address `a` is vram[4 * a + plane].
// CPU addresses map to planes as the sequencer and graphics controller say:
//   chain-4 (sequencer 04h bit 3):  CPU offset o -> plane o & 3, address o >> 2
//                                    (so mode 13h is vram[o], linear)
//   odd/even (sequencer 04h bit 2 clear): plane o & 1 (+2), address o >> 1
//                                    (text cell i: char vram[4i], attribute vram[4i+1])
//   sequential: every plane in the map mask, address o (font plane 2: vram[4a+2])
// CGA modes 04h-06h use odd/even at B800h like text: CGA byte o is
// vram[4 * (o >> 1) + (o & 1)] (even scan lines from 0000h, odd from 2000h,
// 80 bytes a line); pixel values go through attr_palette to the DAC, which
// the BIOS loads for these modes with the 200-line table (index bit 4 is
// intensity). int10_set_colour keeps attr_palette to what it selects.
struct VgaState {
  std::array<std::uint8_t, 4 * 65536> vram{};
  std::array<std::array<std::uint8_t, 3>, 256> dac{};  // 6-bit red, green, blue
  std::array<std::uint8_t, 8> seq{};                    // sequencer registers 00h-07h
  std::array<std::uint8_t, 9> gc{};                     // graphics controller 00h-08h
  std::array<std::uint8_t, 16> attr_palette{};          // attribute palette: colour -> DAC index
  std::uint8_t seq_index = 0, gc_index = 0;
  std::uint8_t dac_write_index = 0, dac_read_index = 0;
  std::uint8_t dac_write_phase = 0, dac_read_phase = 0;  // 0..2: next component
  std::array<std::uint8_t, 3> dac_latch{};               // components written so far
  std::uint8_t mode = 3;                                 // BIOS video mode
  std::uint8_t cga_colour = 0;                           // int 10h AH=0Bh BH=0 value
  std::uint8_t cga_palette = 0;                          // int 10h AH=0Bh BH=1 value
  bool blink_enabled = true;                             // attribute bit 7 blinks
  std::uint8_t cursor_row = 0, cursor_col = 0;           // hardware cursor (CRTC 0Eh/0Fh)
  bool cursor_visible = true;
  int columns() const;                                   // 40 or 80 in text modes, 0 else
  bool text_mode() const { return mode <= 3 || mode == 7; }
  bool screen_off() const { return (seq[1] & 0x20) != 0; }
};

// Where frames, sound and keys go and come from. The machine calls these from
// the program's own thread.
class Backend {
 public:
  virtual ~Backend() = default;
  // True when virtual time must be kept level with the wall clock.
  virtual bool realtime() const { return false; }
  // At the start of every vertical retrace: the backend may show the frame.
  virtual void frame(Machine&) {}
  // The speaker changed.
  virtual void speaker(Machine&, const SpeakerEvent&) {}
  // The video mode changed (set mode).
  virtual void mode_changed(Machine&) {}
  // Realtime only: virtual time is about to reach `until`, which lies ahead of
  // the wall clock. Sleep (never spin) until the wall clock gets there, waking
  // early only to hand host input to the machine (push_key, ctrl_break,
  // power_off). Returns when the wall clock has reached `until` or input came.
  virtual void wait(Machine&, Clock until) { (void)until; }
};

class Machine {
 public:
  // A machine in text mode 3 with a blank screen, as DOS leaves it. Without a
  // backend it runs headless.
  explicit Machine(Backend* backend = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Backend* backend() const { return backend_; }

  // ---- clock ------------------------------------------------------------
  Clock now() const { return now_; }
  // Headless runs: PowerOff-like stop when virtual time would pass `limit`.
  void set_time_limit(Clock limit);
  // Let virtual time pass up to `t`, delivering ticks, frames and scheduled
  // keys on the way (and, in real time, sleeping through the backend).
  // Polling never spins: when a program repeats a poll (port 3DAh, the tick
  // count at 0040:006Ch by any read, int16_key_waiting without a key) and gets
  // the same answer, with no change of state (out, memory write, key taken,
  // BIOS/DOS call...) and no other polled answer changed in between, the clock
  // jumps to the next event that can change an answer: the retrace edge, the
  // next tick, the next scheduled key (headless; none: the time limit) or, in
  // real time, the next tick or frame, woken early by host input.
  void advance_to(Clock t);
  // Real time: the wall-clock moment virtual time t corresponds to (backends
  // sleep until it). The mapping is re-based when the program stalls.
  std::chrono::steady_clock::time_point wall_time_of(Clock t) const;

  // ---- ports ------------------------------------------------------------
  std::uint8_t in(std::uint16_t port);
  void out(std::uint16_t port, std::uint8_t value);
  // Records every port access and cli/sti into `trace` (nullptr stops it).
  void set_port_trace(std::vector<PortAccess>* trace) { trace_ = trace; }

  // ---- memory (real-mode addresses) -------------------------------------
  // 0000:0000-9FFF:FFFF RAM (BIOS data area at 0040:0000), A000-BFFF the VGA
  // window the graphics controller selects, C000:0000 on video BIOS ROM.
  std::uint8_t read8(std::uint16_t seg, std::uint16_t off);
  void write8(std::uint16_t seg, std::uint16_t off, std::uint8_t v);
  std::uint16_t read16(std::uint16_t seg, std::uint16_t off);
  void write16(std::uint16_t seg, std::uint16_t off, std::uint16_t v);
  // Block copies, lowest address first; the same as byte loops, but fast.
  void write_block(std::uint16_t seg, std::uint16_t off, const std::uint8_t* src, std::size_t n);
  void read_block(std::uint16_t seg, std::uint16_t off, std::uint8_t* dst, std::size_t n);
  // Read-only host view of ROM (fonts) at a far address, `n` bytes, or nullptr.
  const std::uint8_t* rom(FarPtr p, std::size_t n) const;

  // ---- interrupts -------------------------------------------------------
  // The BIOS tick (every kTickClocks: one added to 0040:006Ch, then the 1Ch
  // vector called) is delivered inside the platform call during which it falls
  // due. While masked, ticks wait, and sti delivers every one that fell due.
  // The 1Ch handler runs masked and is never re-entered: ticks due meanwhile
  // follow when it returns.
  void cli();
  void sti();
  bool interrupts_enabled() const { return if_; }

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
  // root of the drive (the host's working directory unless set_dos_directory
  // chose another). Every name resolves to a file inside the DOS directory:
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
  void set_dos_directory(std::string host_path);

  // ---- host side: what backends and tests use ---------------------------
  // Puts a key word into the BIOS buffer now (15 keys deep); what does not fit
  // waits in a host queue and moves in as the program reads keys.
  void push_key(std::uint16_t key);
  // Headless: the key arrives at virtual time t.
  void schedule_key(Clock t, std::uint16_t key);
  // Headless: Ctrl+Break (as ctrl_break) at virtual time t, in order with the keys.
  void schedule_ctrl_break(Clock t);
  // Ctrl+Break: the BIOS empties its buffer and stores 0000h; the break flag is set.
  void ctrl_break();
  bool break_flag() const { return break_flag_; }
  void clear_break_flag() { break_flag_ = false; }
  // The host ended the session: the next platform call throws PowerOff{code}.
  void power_off(int code);

  const VgaState& vga() const { return vga_; }
  VgaState& vga() { return vga_; }
  // Speaker now, and every change since power-on (headless recording).
  SpeakerEvent speaker() const;
  const std::vector<SpeakerEvent>& speaker_events() const { return speaker_events_; }
  std::uint64_t frame_number() const;  // frames started so far

 private:
  friend ProgramEnd run_program(Machine& m, int (*main_routine)(Machine&));
  struct Impl;
  Impl* impl_;
  Backend* backend_;
  Clock now_ = 0;
  bool if_ = true;
  bool break_flag_ = false;
  VgaState vga_;
  std::vector<PortAccess>* trace_ = nullptr;
  std::vector<SpeakerEvent> speaker_events_;
};

// How a program run by run_program ended, and its exit code.
struct ProgramEnd {
  enum class How {
    Exit,       // returned, or dos_exit; code is its exit code
    CtrlBreak,  // ended (returned or dos_exit) with the break flag set: a program
                // that stops on Ctrl+Break leaves the flag for this; code as Exit
    PowerOff,   // the host ended the session; code is the code of power_off
    TimeLimit,  // virtual time passed set_time_limit; code is 0
  };
  How how = How::Exit;
  int code = 0;
};

// Runs a program's main routine on the machine until it ends, then closes the
// files it left open.
ProgramEnd run_program(Machine& m, int (*main_routine)(Machine&));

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

}  // namespace pc
