// The machine: wires the devices together and routes the program's ports,
// memory accesses, interrupts and service calls to them. It keeps no device
// state of its own; each device owns its state (see docs/architecture.md).
//
// Every platform call begins with the one guard, Motherboard::begin: after a
// power-off it throws PowerOff, and a call that changes state ends any
// polling run (see VirtualClock::poll). Port accesses and writes into video
// memory also take their bus time (kPortEighths and the rest, program.h), so
// that a program paced by the retrace keeps the pace its copies gave it.
#include "pc/machine.h"

#include "clock.h"
#include "dos.h"
#include "interrupts.h"
#include "keyboard.h"
#include "memory.h"
#include "pit_speaker.h"
#include "video_bios.h"
#include "vga.h"

namespace pc {

// The devices of one machine, and the wiring between them and the backend.
struct Motherboard final : ClockEvents {
  // The clock takes this object as its ClockEvents and hands frames, ticks and keys back through
  // the overrides below. The hooks capture this, so the object must stay at one address. A null
  // backend is allowed: realtime is then false and the hooks do nothing.
  Motherboard(Machine& machine, Backend* host_backend)
      : m(machine),
        backend(host_backend),
        clock(*this, backend && backend->realtime()),
        memory(vga),
        interrupts(machine, memory, clock),
        keyboard(memory),
        video(vga, memory) {
    pit.on_change = [this](const SpeakerEvent& e) {
      if (backend) backend->speaker(m, e);
    };
    video.on_mode_changed = [this] {
      if (backend) backend->mode_changed(m);
    };
  }

  Machine& m;
  Backend* backend;
  std::vector<PortAccess>* trace = nullptr;

  // The devices are built in this order, whatever the initialiser list says. Keyboard's
  // constructor already writes the buffer's head and tail through memory, so memory must stand
  // above it.
  Vga vga;
  VirtualClock clock;
  Memory memory;
  Interrupts interrupts;
  Keyboard keyboard;
  PitSpeaker pit;
  VideoBios video;
  Dos dos;

  // What a platform call does to polling.
  enum Effect { Reads, Changes };
  // The power check comes first, so that a call after power-off throws before any device is
  // touched. Reads leaves a polling run standing.
  void begin(Effect e) {
    clock.check_power();
    if (e == Changes) clock.clear_polls();
  }

  void record(PortAccess::Kind kind, std::uint16_t port, std::uint8_t value) {
    // Port accesses are recorded before their bus time is spent, so the stamp is the moment the
    // access starts.
    if (trace) trace->push_back(PortAccess{kind, port, value, clock.now()});
  }

  // Keys pressed now and keys that fall due on the clock both come through here. The polling run
  // ends first, because the program's next look at the keyboard may give a different answer. A
  // Ctrl+Break is not queued behind waiting keys: it discards them.
  void host_press(KeyEvent key) {
    clock.clear_polls();
    clock.input_arrived();
    if (key.is_ctrl_break()) keyboard.ctrl_break();
    else keyboard.push(key.word);
  }

  // ClockEvents
  void frame_started() override {
    if (backend) backend->frame(m);
  }
  void tick_due() override { interrupts.tick_due(); }
  void key_due(std::uint16_t key) override { host_press(key); }
  void ctrl_break_due() override { host_press(KeyEvent::ctrl_break()); }
  void wait_for_wall(Clock until) override { backend->wait(m, until); }
  bool ticks_pending() const override { return interrupts.ticks_pending(); }
  // A program with its own 1Ch handler may do work on each tick, so it is not left asleep until a
  // key comes. Without a backend the answer is no as well.
  bool may_sleep_until_input() const override {
    return backend && backend->sleeps_while_idle() && !interrupts.tick_handler_set();
  }
};

// ===================================================================== Machine
Machine::Machine(Backend* backend) {
  Motherboard* b = new Motherboard(*this, backend);
  // Both faces share the one motherboard; the destructor deletes it through ProgramFace alone, as
  // a second delete would free it twice.
  ProgramFace::motherboard_ = b;
  HostFace::motherboard_ = b;
}

Machine::~Machine() { delete ProgramFace::motherboard_; }

// ------------------------------------------------------------------ ports
// A read of a port, as the program sees it (the bus time follows).
static std::uint8_t read_port(Motherboard& b, std::uint16_t port) {
  b.begin(Motherboard::Reads);
  // A port that no device owns reads as FFh, and is still recorded.
  std::uint8_t v = 0xFF;
  if (Vga::owns_port(port)) {
    bool changed = false;
    v = b.vga.in(port, b.clock.now(), changed);
    // begin was told Reads, but an adapter read can alter its state; vga.in reports that, and the
    // polling run must then end as it would after a write.
    if (changed) b.clock.clear_polls();
  } else if (PitSpeaker::owns_port(port)) {
    v = b.pit.in(port, b.clock.now());
  }
  b.record(PortAccess::In, port, v);
  return v;
}

static Clock port_eighths(std::uint16_t port) { return Vga::owns_port(port) ? kAdapterPortEighths : kPortEighths; }

std::uint8_t ProgramFace::in_polled(std::uint16_t port) {
  Motherboard& b = *motherboard_;
  const std::uint8_t v = read_port(b, port);
  // Any port read this way counts as a retrace poll, whichever device answered; address and length
  // are 0 because no memory is involved.
  b.clock.poll(VirtualClock::PollRetrace, 0, 0, v);
  b.clock.spend(port_eighths(port));
  return v;
}

std::uint8_t ProgramFace::in_plain(std::uint16_t port) {
  Motherboard& b = *motherboard_;
  const std::uint8_t v = read_port(b, port);
  b.clock.spend(port_eighths(port));
  return v;
}

void ProgramFace::out(std::uint16_t port, std::uint8_t value) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Changes);
  b.record(PortAccess::Out, port, value);
  if (Vga::owns_port(port)) {
    b.vga.out(port, value);
  } else if (PitSpeaker::owns_port(port)) {
    b.pit.out(port, value, b.clock.now());
  }
  b.clock.spend(port_eighths(port));
}

// ----------------------------------------------------------------- memory
std::uint8_t ProgramFace::read8_polled(std::uint16_t seg, std::uint16_t off) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  std::uint32_t lin = Memory::linear(seg, off);
  std::uint8_t v = b.memory.load(lin);
  // A read that misses the tick count neither adds to a polling run nor ends it.
  if (Memory::touches_ticks(lin, 1)) b.clock.poll(VirtualClock::PollTick, lin, 1, v);
  return v;
}

std::uint8_t ProgramFace::read8_plain(std::uint16_t seg, std::uint16_t off) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  return b.memory.load(Memory::linear(seg, off));
}

void ProgramFace::write8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Changes);
  const std::uint32_t lin = Memory::linear(seg, off);
  b.memory.store(lin, v);
  if (Memory::in_video(lin)) b.clock.spend(kVideoWriteEighths);
}

// The offset of the second byte wraps at 16 bits: a word at offset FFFFh has its low byte there
// and its high byte at offset 0 of the same segment. Each half is therefore looked up by its own
// linear address.
static std::uint16_t load16(const Memory& memory, std::uint16_t seg, std::uint16_t off) {
  return std::uint16_t(memory.load(Memory::linear(seg, off)) | memory.load(Memory::linear(seg, std::uint16_t(off + 1))) << 8);
}

std::uint16_t ProgramFace::read16_polled(std::uint16_t seg, std::uint16_t off) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  const std::uint32_t lin = Memory::linear(seg, off);
  const std::uint16_t v = load16(b.memory, seg, off);
  if (Memory::touches_ticks(lin, 2)) b.clock.poll(VirtualClock::PollTick, lin, 2, v);
  return v;
}

std::uint16_t ProgramFace::read16_plain(std::uint16_t seg, std::uint16_t off) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  return load16(b.memory, seg, off);
}

void ProgramFace::write16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Changes);
  const std::uint32_t lin = Memory::linear(seg, off);
  const std::uint32_t lin2 = Memory::linear(seg, std::uint16_t(off + 1));
  b.memory.store(lin, std::uint8_t(v));
  b.memory.store(lin2, std::uint8_t(v >> 8));
  // A word counts as one write, so the charge is the same whether one or both halves lie in video
  // memory.
  if (Memory::in_video(lin) || Memory::in_video(lin2)) b.clock.spend(kVideoWriteEighths);
}

// Copies piece by piece: for_runs gives each stretch's linear address, its length and the bytes
// already done, which is also the place in src. A stretch counts as video or not by its first
// address.
void ProgramFace::write_block(std::uint16_t seg, std::uint16_t off, const std::uint8_t* src, std::size_t n) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Changes);
  // Bytes that landed in video memory, charged below as words with an odd one rounded up: 5 bytes
  // cost (5 + 1) / 2 = 3 writes, and 0 bytes cost none.
  std::uint64_t video_bytes = 0;
  Memory::for_runs(seg, off, n, [&](std::uint32_t lin, std::size_t len, std::size_t done) {
    b.memory.write_run(lin, src + done, len);
    if (Memory::in_video(lin)) video_bytes += len;
  });
  // A block copy moves words.
  b.clock.spend((video_bytes + 1) / 2 * kVideoWriteEighths);
}

void ProgramFace::read_block_polled(std::uint16_t seg, std::uint16_t off, std::uint8_t* dst, std::size_t n) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  bool ticks = false;
  std::uint32_t first = Memory::linear(seg, off);
  Memory::for_runs(seg, off, n, [&](std::uint32_t lin, std::size_t len, std::size_t done) {
    b.memory.read_run(lin, dst + done, len);
    ticks = ticks || Memory::touches_ticks(lin, len);
  });
  // The clock is told once, after the whole copy, and gets the tick count itself as the polled
  // value, not the block's bytes. A length beyond 32 bits is capped at FFFFFFFFh.
  if (ticks)
    b.clock.poll(VirtualClock::PollTick, first, std::uint32_t(std::min<std::size_t>(n, 0xFFFFFFFFu)),
                 b.memory.ram32(bda::kTickCount));
}

void ProgramFace::read_block_plain(std::uint16_t seg, std::uint16_t off, std::uint8_t* dst, std::size_t n) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  Memory::for_runs(seg, off, n,
                   [&](std::uint32_t lin, std::size_t len, std::size_t done) { b.memory.read_run(lin, dst + done, len); });
}

const std::uint8_t* ProgramFace::rom(FarPtr p, std::size_t n) const { return motherboard_->memory.rom(p, n); }

// ------------------------------------------------------------- interrupts
void ProgramFace::cli() {
  Motherboard& b = *motherboard_;
  // cli and sti count as Reads, so a loop that masks interrupts around its look at the tick count
  // does not end its own polling run by doing so.
  b.begin(Motherboard::Reads);
  b.record(PortAccess::Cli, 0, 0);
  b.interrupts.cli();
}

void ProgramFace::sti() {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  // Recorded first, because sti may deliver waiting ticks at once, and the 1Ch handler's own port
  // accesses then follow it in the trace.
  b.record(PortAccess::Sti, 0, 0);
  b.interrupts.sti();
}

// A plain look at the flag without begin: no power check, and polling is left alone.
bool ProgramFace::interrupts_enabled() const { return motherboard_->interrupts.enabled(); }

// ------------------------------------------------------------- video BIOS
void ProgramFace::int10_set_mode(std::uint8_t mode) {
  motherboard_->begin(Motherboard::Changes);
  motherboard_->video.set_mode(mode);
}

void ProgramFace::int10_set_cursor(std::uint8_t row, std::uint8_t col) {
  motherboard_->begin(Motherboard::Changes);
  motherboard_->video.set_cursor(row, col);
}

void ProgramFace::int10_get_cursor(std::uint8_t& row, std::uint8_t& col) {
  motherboard_->begin(Motherboard::Reads);
  motherboard_->video.get_cursor(row, col);
}

void ProgramFace::int10_write_char_attr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) {
  motherboard_->begin(Motherboard::Changes);
  motherboard_->video.write_char_attr(ch, attr, count);
}

void ProgramFace::int10_teletype(std::uint8_t ch, std::uint8_t colour) {
  motherboard_->begin(Motherboard::Changes);
  motherboard_->video.teletype(ch, colour);
}

void ProgramFace::int10_set_colour(std::uint8_t bh, std::uint8_t bl) {
  motherboard_->begin(Motherboard::Changes);
  motherboard_->video.set_colour(bh, bl);
}

FarPtr ProgramFace::int10_font_pointer(std::uint8_t selector, std::uint16_t* bytes_per_char) {
  motherboard_->begin(Motherboard::Reads);
  return VideoBios::font_pointer(selector, bytes_per_char);
}

// ---------------------------------------------------------- keyboard BIOS
bool ProgramFace::int16_key_waiting(std::uint16_t* key) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  // empty() must come before peek(): it moves waiting host keys in and resets a damaged head or
  // tail, which peek() relies on. The key stays in the buffer for int16_read_key.
  if (!b.keyboard.empty()) {
    if (key) *key = b.keyboard.peek();
    return true;
  }
  b.clock.poll(VirtualClock::PollKey, 0, 0, 0);
  return false;
}

std::uint16_t ProgramFace::int16_read_key() {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  for (;;) {
    if (!b.keyboard.empty()) {
      std::uint16_t k = b.keyboard.take();
      // begin was told Reads, yet taking a key changes the buffer, so the polling run is ended
      // here.
      b.clock.clear_polls();
      return k;
    }
    b.clock.wait_for_key();
    // The power may go off during the wait, long after begin's check; without this one the loop
    // could go on waiting in a machine that is off.
    b.clock.check_power();
  }
}

bool ProgramFace::break_flag() const { return motherboard_->keyboard.break_flag(); }
void ProgramFace::clear_break_flag() { motherboard_->keyboard.clear_break_flag(); }

// ------------------------------------------------------------- other BIOS
void ProgramFace::int15_wait_us(std::uint32_t microseconds) {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  // Multiplied in 64 bits before the division, which rounds down: 500000 microseconds become
  // kPitHz / 2 clocks, whereas dividing first would turn a wait under a second into 0.
  b.clock.advance(b.clock.now() + std::uint64_t(microseconds) * kPitHz / 1000000, false);
}

std::uint32_t ProgramFace::tick_count() {
  Motherboard& b = *motherboard_;
  b.begin(Motherboard::Reads);
  std::uint32_t v = b.memory.ram32(bda::kTickCount);
  // Reported with the count's address and 4 bytes, in the same form as a memory read that covers
  // it.
  b.clock.poll(VirtualClock::PollTick, bda::kTickCount, 4, v);
  return v;
}

Clock ProgramFace::now() const { return motherboard_->clock.now(); }

// -------------------------------------------------------------------- DOS
void ProgramFace::dos_write_char(std::uint8_t ch) {
  motherboard_->begin(Motherboard::Changes);
  motherboard_->video.dos_write_char(ch);
}

void ProgramFace::dos_exit(std::uint8_t code) {
  motherboard_->begin(Motherboard::Reads);
  // Unwinds the program's own frames, running their destructors, up to run_program, which takes
  // the code from the exception and closes open files. The call never returns.
  throw ProgramExit{code};
}

InterruptHandler ProgramFace::dos_get_vector(std::uint8_t n) {
  motherboard_->begin(Motherboard::Reads);
  // Never null: a vector nobody set, or one set to null, holds the default handler. The result can
  // be handed back to dos_set_vector to restore it.
  return motherboard_->interrupts.vector(n);
}

void ProgramFace::dos_set_vector(std::uint8_t n, InterruptHandler h) {
  motherboard_->begin(Motherboard::Changes);
  motherboard_->interrupts.set_vector(n, h);
}

DosResult ProgramFace::dos_create(const char* name, std::size_t len) {
  motherboard_->begin(Motherboard::Changes);
  return motherboard_->dos.create(name, len, false);
}

DosResult ProgramFace::dos_create_new(const char* name, std::size_t len) {
  motherboard_->begin(Motherboard::Changes);
  return motherboard_->dos.create(name, len, true);
}

DosResult ProgramFace::dos_create_unique(const char* dir, std::size_t len, std::string& name) {
  motherboard_->begin(Motherboard::Changes);
  return motherboard_->dos.create_unique(dir, len, name);
}

DosResult ProgramFace::dos_write(std::uint16_t handle, const std::uint8_t* data, std::size_t n) {
  motherboard_->begin(Motherboard::Changes);
  return motherboard_->dos.write(handle, data, n);
}

DosResult ProgramFace::dos_commit(std::uint16_t handle) {
  motherboard_->begin(Motherboard::Changes);
  return motherboard_->dos.commit(handle);
}

DosResult ProgramFace::dos_close(std::uint16_t handle) {
  motherboard_->begin(Motherboard::Changes);
  return motherboard_->dos.close(handle);
}

DosResult ProgramFace::dos_delete(const char* name, std::size_t len) {
  motherboard_->begin(Motherboard::Changes);
  return motherboard_->dos.remove(name, len);
}

DosResult ProgramFace::dos_rename(const char* from, std::size_t from_len, const char* to, std::size_t to_len) {
  motherboard_->begin(Motherboard::Changes);
  return motherboard_->dos.rename(from, from_len, to, to_len);
}

DosResult ProgramFace::dos_rename_new(const char* from, std::size_t from_len, const char* to, std::size_t to_len) {
  motherboard_->begin(Motherboard::Changes);
  return motherboard_->dos.rename_new(from, from_len, to, to_len);
}

// =================================================================== host
Backend* HostFace::backend() const { return motherboard_->backend; }

void HostFace::set_time_limit(Clock limit) { motherboard_->clock.set_limit(limit); }

void HostFace::advance_to(Clock t) {
  motherboard_->clock.check_power();
  motherboard_->clock.advance(t, false);
}

std::chrono::steady_clock::time_point HostFace::wall_time_of(Clock t) const { return motherboard_->clock.wall_time_of(t); }

std::uint64_t HostFace::frame_number() const { return motherboard_->clock.frame_number(); }

void HostFace::press(KeyEvent key) { motherboard_->host_press(key); }

std::size_t HostFace::queued_keys() const { return motherboard_->keyboard.queued(); }

// When t comes, the clock hands the key back through key_due or ctrl_break_due, and it then takes
// the same path as press.
void HostFace::schedule(Clock t, KeyEvent key) { motherboard_->clock.schedule_key(t, key.word, key.is_ctrl_break()); }

void HostFace::power_off(int code) { motherboard_->clock.power_off(code); }

const VgaState& HostFace::vga() const { return motherboard_->vga.state(); }
VgaState& HostFace::vga() { return motherboard_->vga.state(); }

SpeakerEvent HostFace::speaker() const { return motherboard_->pit.speaker(); }
const std::vector<SpeakerEvent>& HostFace::speaker_events() const { return motherboard_->pit.events(); }

void HostFace::set_dos_directory(std::string host_path) { motherboard_->dos.set_directory(std::move(host_path)); }

// The caller keeps ownership: the vector must outlive its use here, or be taken away again with
// null, which stops the recording.
void HostFace::set_port_trace(std::vector<PortAccess>* trace) { motherboard_->trace = trace; }

// ------------------------------------------------------------ run_program
ProgramEnd run_program(Machine& m, int (*main_routine)(Machine&)) {
  ProgramEnd end;
  try {
    // A plain return and dos_exit both leave how as it was built, so they count as the same kind
    // of end.
    end.code = main_routine(m);
  } catch (const ProgramExit& e) {
    end.code = e.code;
  } catch (const PowerOff& e) {
    end = {ProgramEnd::How::PowerOff, e.code};
  } catch (const TimeLimitReached&) {
    end = {ProgramEnd::How::TimeLimit, 0};
  }
  // The break flag relabels normal ends only; a power-off or time limit keeps its own kind, and
  // the exit code stays as it was.
  if (end.how == ProgramEnd::How::Exit && m.break_flag()) end.how = ProgramEnd::How::CtrlBreak;
  // DOS closes the files a program leaves open when it ends.
  static_cast<HostFace&>(m).motherboard_->dos.close_all_files();
  return end;
}

}  // namespace pc
