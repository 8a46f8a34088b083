// The host's face of the virtual PC: what backends, tools and tests may do
// with a machine. Run a program on it, let virtual time pass, read the picture
// (the VGA state the renderer draws from) and the sound (speaker events),
// feed keys, Ctrl+Break, and end the session.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/program.h"

namespace pc {

// A 70 Hz frame (modes 03h and 13h) is 449 lines of 800 dots at 25.175 MHz.
// Frame n starts at clock floor(n * kFrameNum / kFrameDen); the retrace bit of
// port 3DAh is set for kRetraceClocks from each frame start.
inline constexpr std::uint64_t kFrameNum = 359200ull * kPitHz;
inline constexpr std::uint64_t kFrameDen = 25175000ull;
inline constexpr Clock kRetraceClocks = 76;  // two lines

inline constexpr Clock frame_start(std::uint64_t n) { return n * kFrameNum / kFrameDen; }

class Backend;
struct ProgramEnd;
ProgramEnd run_program(Machine& m, int (*main_routine)(Machine&));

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

// Video memory: the bytes of the four planes, and when each 320-byte line of
// them was last written, so that a picture can be redrawn from the lines
// written since it was last drawn (in mode 13h line y is row y). A stamp is
// the count of writes so far, so stamps only grow. put, write, fill and move
// stamp exactly the lines they touch; a write through operator[] of a
// non-const memory, and an assignment, stamp all lines at once, so that no
// writer can leave a picture stale. There are no writable pointers or
// iterators. id() tells one memory from another (a copy is a new one).
class VideoMemory {
 public:
  static constexpr std::size_t kSize = 4 * 65536;
  static constexpr std::size_t kLineBytes = 320;
  static constexpr std::size_t kLines = (kSize + kLineBytes - 1) / kLineBytes;
  using value_type = std::uint8_t;
  using const_iterator = const std::uint8_t*;
  using iterator = const_iterator;

  VideoMemory();
  VideoMemory(const VideoMemory& other);
  VideoMemory& operator=(const VideoMemory& other);

  // ---- reading
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  const std::uint8_t* data() const { return bytes_.data(); }
  const_iterator begin() const { return bytes_.data(); }
  const_iterator end() const { return bytes_.data() + kSize; }
  static constexpr std::size_t size() { return kSize; }
  operator const std::array<std::uint8_t, kSize>&() const { return bytes_; }
  friend bool operator==(const VideoMemory& a, const VideoMemory& b) { return a.bytes_ == b.bytes_; }

  // ---- writes that stamp the lines they touch (cut at the end of memory)
  void put(std::size_t i, std::uint8_t v) {  // i < kSize
    bytes_[i] = v;
    line_[i / kLineBytes] = ++writes_;
  }
  void write(std::size_t at, const std::uint8_t* src, std::size_t len);
  void fill(std::size_t at, std::size_t len, std::uint8_t v);
  void move(std::size_t to, std::size_t from, std::size_t len);

  // ---- a write through a reference: every line counts as written
  std::uint8_t& operator[](std::size_t i) {
    all_ = ++writes_;
    return bytes_[i];
  }

  // ---- the record
  std::uint64_t id() const { return id_; }
  std::uint64_t writes() const { return writes_; }  // the stamp of the last write
  // Whether line `line` (< kLines) was written after stamp `since`.
  bool written_since(std::size_t line, std::uint64_t since) const { return line_[line] > since || all_ > since; }

 private:
  void stamp(std::size_t at, std::size_t len);  // at + len <= kSize, len > 0

  std::array<std::uint8_t, kSize> bytes_{};
  std::array<std::uint64_t, kLines> line_{};  // the stamp of each line's last write
  std::uint64_t writes_ = 0, all_ = 0, id_ = 0;  // all_: the last write that stamped every line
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
  VideoMemory vram;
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
  std::array<std::uint8_t, 0x19> crtc{};                 // CRTC registers 00h-18h
  std::uint8_t crtc_index = 0;
  int columns() const;                                   // 40 or 80 in text modes, 0 else
  int cells_per_row() const;                             // of the mode's text rows, also in graphics
  // The hardware cursor, from the CRTC alone: its location (0Eh/0Fh) as row
  // and column of rows of cells_per_row() cells (the row at most 255), shown
  // in text modes unless 0Ah bit 5 turns it off.
  std::uint8_t cursor_row() const;
  std::uint8_t cursor_col() const;
  bool cursor_visible() const;
  // Sets those registers, as a program would through ports 3D4h/3D5h.
  void place_cursor(unsigned row, unsigned col);
  void show_cursor(bool on);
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
  // early only to hand host input to the machine (press, power_off). Returns when the wall clock has reached `until` or input came.
  virtual void wait(Machine&, Clock until) { (void)until; }
  // Realtime only: true when wait() keeps the screen up to date by itself
  // (redraws, blinking), so that while the program only waits for a key the
  // machine may sleep in one wait until input instead of one per frame. It
  // calls frame() once before such a wait, and again for the last frame after.
  virtual bool sleeps_while_idle() const { return false; }
};

class HostFace {
 public:
  Backend* backend() const;

  // ---- time -------------------------------------------------------------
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
  std::uint64_t frame_number() const;  // frames started so far

  // ---- input and power ----------------------------------------------------
  // The one way a key reaches the machine. A key word goes into the BIOS
  // buffer now (15 keys deep); what does not fit waits in a host queue and
  // moves in as the program reads keys. Ctrl+Break: the BIOS empties its
  // buffer and stores 0000h; the break flag is set.
  void press(KeyEvent key);
  // Keys pressed that wait in the host queue for room in the BIOS buffer (a
  // backend that reads a flood of keys stops reading while many wait).
  std::size_t queued_keys() const;
  // Headless: the key arrives at virtual time t, in order with the others.
  void schedule(Clock t, KeyEvent key);
  // The host ended the session: the next platform call throws PowerOff{code}.
  void power_off(int code);

  // ---- picture and sound ------------------------------------------------
  const VgaState& vga() const;
  VgaState& vga();
  // Speaker now, and every change since power-on (headless recording).
  SpeakerEvent speaker() const;
  const std::vector<SpeakerEvent>& speaker_events() const;

  // ---- set-up and inspection ----------------------------------------------
  // The host directory that is the DOS current directory.
  void set_dos_directory(std::string host_path);
  // Records every port access and cli/sti into `trace` (nullptr stops it).
  void set_port_trace(std::vector<PortAccess>* trace);

 protected:
  HostFace() = default;
  ~HostFace() = default;
  Motherboard* motherboard_ = nullptr;

 private:
  friend ProgramEnd run_program(Machine& m, int (*main_routine)(Machine&));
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

}  // namespace pc
