// The virtual PC: clock and events, ports, memory map, BIOS and DOS services.
#include "pc/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "pc/dos_names.h"
#include "rom_fonts.h"

namespace pc {

namespace {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

// kFrameNum / kFrameDen reduced by their common factor 200, so that frame
// arithmetic stays inside 64 bits for years of virtual time.
constexpr std::uint64_t kFrameN = 2142954872ull;
constexpr std::uint64_t kFrameD = 125875ull;
static_assert(kFrameN * 200 == kFrameNum && kFrameD * 200 == kFrameDen);

constexpr Clock kNever = std::numeric_limits<Clock>::max();

Clock start_of_frame(std::uint64_t n) { return Clock(u128(n) * kFrameN / kFrameD); }
// The last frame that has started at time t.
std::uint64_t frame_at(Clock t) { return std::uint64_t((u128(t) + 1) * kFrameD - 1) / kFrameN; }

// BIOS data area offsets (segment 0040h).
constexpr std::uint32_t kBda = 0x400;
constexpr std::uint32_t kEquipment = kBda + 0x10;
constexpr std::uint32_t kMemorySize = kBda + 0x13;
constexpr std::uint32_t kKbdHead = kBda + 0x1A;
constexpr std::uint32_t kKbdTail = kBda + 0x1C;
constexpr std::uint16_t kKbdStart = 0x1E, kKbdEnd = 0x3E;  // offsets in segment 0040h
constexpr std::uint32_t kVideoMode = kBda + 0x49;
constexpr std::uint32_t kColumns = kBda + 0x4A;
constexpr std::uint32_t kPageSize = kBda + 0x4C;
constexpr std::uint32_t kCursorPos = kBda + 0x50;
constexpr std::uint32_t kCursorShape = kBda + 0x60;
constexpr std::uint32_t kCrtcBase = kBda + 0x63;
constexpr std::uint32_t kTickCount = kBda + 0x6C;
constexpr std::uint32_t kMidnight = kBda + 0x70;
constexpr std::uint32_t kRows = kBda + 0x84;
constexpr std::uint32_t kCharHeight = kBda + 0x85;
constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// Video ROM at C000:0000: a signature, then the three fonts.
constexpr std::uint32_t kRomBase = 0xC0000;
constexpr std::uint32_t kRomSize = 0x8000;
constexpr std::uint16_t kRomFont8x14 = 0x0100;
constexpr std::uint16_t kRomFont8x8 = 0x1000;
constexpr std::uint16_t kRomFont8x16 = 0x1800;

constexpr std::size_t kRamSize = 0xA0000;
constexpr int kMaxFiles = 20;
constexpr std::uint16_t kFirstHandle = 5;

void default_handler(Machine&) {}

// The standard 256-colour table of the VGA BIOS for mode 13h: 16 CGA colours,
// a grey ramp, nine runs of 24 hues, eight blacks.
std::array<std::array<std::uint8_t, 3>, 256> standard_dac() {
  std::array<std::array<std::uint8_t, 3>, 256> d{};
  static constexpr std::uint8_t cga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) d[i] = {cga[i][0], cga[i][1], cga[i][2]};
  static constexpr std::uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) d[16 + i] = {grey[i], grey[i], grey[i]};
  static constexpr std::uint8_t levels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
      {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  // The walk around the colour wheel, as level numbers of red, green, blue.
  static constexpr std::uint8_t hue[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  for (int run = 0; run < 9; ++run)
    for (int h = 0; h < 24; ++h)
      d[32 + run * 24 + h] = {levels[run][hue[h][0]], levels[run][hue[h][1]], levels[run][hue[h][2]]};
  return d;
}

// Entry i of the 64 EGA colours: bits 0-2 blue, green, red at 2/3, bits 3-5 at 1/3.
std::array<std::uint8_t, 3> ega_colour(int i) {
  auto c = [i](int hi, int lo) { return std::uint8_t(((i >> hi) & 1) * 42 + ((i >> lo) & 1) * 21); };
  return {c(2, 5), c(1, 4), c(0, 3)};
}

// Entry i of the 200-line (CGA compatible) table: bits 0-2 the colour, bit 4 intensity.
std::array<std::uint8_t, 3> cga_colour_entry(int i) {
  int c = (i & 7) | ((i & 0x10) >> 1);
  int r = (c & 4) ? 42 : 0, g = (c & 2) ? 42 : 0, b = (c & 1) ? 42 : 0;
  if (c == 6) g = 21;  // brown
  if (c & 8) r += 21, g += 21, b += 21;
  return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
}

std::uint16_t map_errno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EBADF:
      return 6;
    case EXDEV:
      return 17;
    default:
      return 5;  // access denied: EACCES, EPERM, EROFS, EISDIR, EEXIST, EIO, ...
  }
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A DOS name on the host: the directory it lies in, reached by walking the
// name's steps from the DOS directory, and the file's own name there.
struct DosLocation {
  Fd dir;  // O_PATH descriptor of the directory
  std::string leaf;
};

bool exists_at(const DosLocation& at) {
  struct stat st;
  return ::fstatat(at.dir.get(), at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool symlink_at(const DosLocation& at) {
  struct stat st;
  return ::fstatat(at.dir.get(), at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The DOS read-only attribute of a host file: no write permission at all, or
// none for us. Root may write anyway; DOS still refuses such a file.
bool read_only_at(const DosLocation& at) {
  struct stat st;
  if (::fstatat(at.dir.get(), at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::faccessat(at.dir.get(), at.leaf.c_str(), W_OK, 0) != 0 && errno == EACCES;
}

bool same_directory(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void fsync_directory(int dir, std::uint16_t& error) {
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error == 0) error = map_errno(errno);
    return;
  }
  if (::fsync(fd) != 0 && errno != EINVAL && error == 0) error = map_errno(errno);
  ::close(fd);
}

}  // namespace

struct Machine::Impl {
  explicit Impl(Machine& machine) : m(machine) {}

  Machine& m;
  std::array<std::uint8_t, kRamSize> ram{};
  std::array<std::uint8_t, kRomSize> rom{};
  std::array<InterruptHandler, 256> vectors{};

  // ---- events --------------------------------------------------------
  std::uint64_t next_frame = 0;  // frames started so far
  std::uint64_t ticks_due = 0;   // ticks that have fallen due
  std::uint64_t pending_ticks = 0;
  bool in_handler = false;
  Clock limit = kNever;
  Clock next_event = 0;  // earliest of the three below
  struct ScheduledKey {
    Clock time;
    std::uint16_t key;
    bool ctrl_break = false;  // Ctrl+Break instead of the key
  };
  std::deque<ScheduledKey> scheduled;  // sorted by time, stable
  std::deque<std::uint16_t> host_keys;  // waiting for room in the BIOS buffer

  // ---- polling -------------------------------------------------------
  enum PollKind : std::uint8_t { PollRetrace, PollTick, PollKey };
  struct Poll {
    PollKind kind;
    std::uint32_t addr, len;
    std::uint64_t result;
    std::uint64_t seen;  // poll_serial when last made
  };
  std::array<Poll, 8> polls{};
  std::size_t poll_count = 0;
  std::uint64_t poll_serial = 0;  // counts polls
  std::uint64_t last_change = 0;  // poll_serial of the last new answer or jump

  // ---- devices -------------------------------------------------------
  std::uint8_t crtc_index = 0;
  std::array<std::uint8_t, 0x19> crtc{};
  std::uint8_t port61 = 0;
  std::uint8_t pit_mode = 0xFF;  // channel 2 counter mode; FFh: never programmed
  std::uint8_t pit_access = 0;   // 1 low byte, 2 high byte, 3 low then high
  bool pit_high_next = false;
  bool pit_loaded = false;
  std::uint8_t pit_low = 0;
  std::uint16_t pit_divisor = 0;
  bool pit_latched = false;
  std::uint16_t pit_latch = 0;
  bool pit_read_high = false;
  SpeakerEvent speaker_now{};

  // ---- host ----------------------------------------------------------
  bool realtime = false;
  bool wall_started = false;
  std::chrono::steady_clock::time_point wall_base{};
  Clock clock_base = 0;
  bool input_arrived = false;
  std::atomic<bool> powered_off{false};
  int power_code = 0;
  bool notify_backend = false;

  std::array<int, kMaxFiles> files{};
  std::string dos_dir;
  // Names for create unique: unpredictable, so that two processes (or a
  // leftover of a killed one) never keep picking the same.
  std::mt19937_64 unique_names{std::random_device{}()};

  // ================================================================ clock
  void update_next_event() {
    Clock e = start_of_frame(next_frame);
    e = std::min(e, Clock(ticks_due + 1) * kTickClocks);
    if (!scheduled.empty()) e = std::min(e, scheduled.front().time);
    next_event = e;
  }

  void check_power() {
    if (powered_off.load(std::memory_order_relaxed)) throw PowerOff{power_code};
  }

  // Advances the clock to t, processing events in time order. With
  // `interruptible`, a real-time wait that host input cut short ends the
  // advance early; returns false then.
  bool advance(Clock t, bool interruptible) {
    if (t <= m.now_) return true;
    if (t > limit) {
      if (limit > m.now_) advance(limit, false);
      throw TimeLimitReached{};
    }
    if (!realtime && t < next_event) {
      m.now_ = t;
      return true;
    }
    for (;;) {
      Clock e = next_event;
      Clock step = std::min(e, t);
      if (realtime && step > m.now_ && !throttle(step, interruptible)) return false;
      if (step > m.now_) m.now_ = step;
      if (e > t) return true;
      run_event(e);
    }
  }

  void run_event(Clock e) {
    if (start_of_frame(next_frame) == e) {
      ++next_frame;
      update_next_event();
      if (m.backend_) m.backend_->frame(m);
    } else if (Clock(ticks_due + 1) * kTickClocks == e) {
      ++ticks_due;
      ++pending_ticks;
      update_next_event();
      deliver_ticks();
    } else {
      const ScheduledKey k = scheduled.front();
      scheduled.pop_front();
      update_next_event();
      if (k.ctrl_break)
        m.ctrl_break();
      else
        m.push_key(k.key);
    }
  }

  // Delivers every pending tick: the BIOS adds one to the count, then calls
  // interrupt 1Ch. Not while masked, never inside the handler itself.
  void deliver_ticks() {
    while (pending_ticks > 0 && m.if_ && !in_handler) {
      --pending_ticks;
      std::uint32_t count = read32(kTickCount) + 1;
      if (count >= kTicksPerDay) {
        count = 0;
        ram[kMidnight] = 1;
      }
      write32(kTickCount, count);
      struct Guard {
        Impl& s;
        bool saved_if;
        ~Guard() {
          s.in_handler = false;
          s.m.if_ = saved_if;
        }
      } guard{*this, m.if_};
      in_handler = true;
      m.if_ = false;  // the interrupt is entered with interrupts masked
      // The handler's reads are its own, not a repeat of the program's polls.
      clear_polls();
      InterruptHandler h = vectors[0x1C];
      (h ? h : default_handler)(m);
      clear_polls();
    }
  }

  // Real time: sleeps through the backend until the wall clock reaches step.
  bool throttle(Clock step, bool interruptible) {
    using namespace std::chrono;
    auto wall = steady_clock::now();
    if (!wall_started || wall > m.wall_time_of(m.now_) + milliseconds(100)) {
      // First use, or the program stalled: carry on from here rather than race.
      wall_started = true;
      wall_base = wall;
      clock_base = m.now_;
    }
    while (m.wall_time_of(step) > wall + milliseconds(1)) {
      input_arrived = false;
      m.backend_->wait(m, step);
      check_power();
      wall = steady_clock::now();
      if (input_arrived && interruptible) {
        auto ahead = duration_cast<nanoseconds>(wall - wall_base).count();
        Clock v = clock_base + Clock(std::max<i128>(0, i128(ahead) * kPitHz / 1000000000));
        v = std::clamp(v, m.now_, step);
        m.now_ = v;
        return false;
      }
    }
    return true;
  }

  // ============================================================== polling
  void clear_polls() { poll_count = 0; }

  // Records a poll. When the program repeats one and gets the same answer,
  // and no answer of any poll since the last change of state has changed in
  // between (a poll of several reads, such as the two words of the tick
  // count, repeats as a whole), the clock jumps to the next event that can
  // change one of those answers.
  void poll(PollKind kind, std::uint32_t addr, std::uint32_t len, std::uint64_t result) {
    for (std::size_t i = 0; i < poll_count; ++i) {
      Poll& p = polls[i];
      if (p.kind != kind || p.addr != addr || p.len != len) continue;
      if (p.result != result) {
        p.result = result;
        p.seen = last_change = ++poll_serial;
        return;
      }
      bool repeated = p.seen >= last_change;
      p.seen = ++poll_serial;
      if (repeated) jump();
      return;
    }
    if (poll_count == polls.size()) {
      std::move(polls.begin() + 1, polls.end(), polls.begin());
      --poll_count;
    }
    polls[poll_count++] = Poll{kind, addr, len, result, 0};
    polls[poll_count - 1].seen = last_change = ++poll_serial;
  }

  Clock next_tick_or_frame() const {
    return std::min(start_of_frame(next_frame), Clock(ticks_due + 1) * kTickClocks);
  }

  Clock next_key_change() const {
    if (realtime) return next_tick_or_frame();
    return scheduled.empty() ? kNever : scheduled.front().time;
  }

  void jump() {
    Clock target = kNever;
    bool waits_forever = false;
    for (std::size_t i = 0; i < poll_count; ++i) {
      switch (polls[i].kind) {
        case PollRetrace: {
          Clock start = start_of_frame(frame_at(m.now_));
          Clock end = start + kRetraceClocks;
          target = std::min(target, m.now_ < end ? end : start_of_frame(frame_at(m.now_) + 1));
          break;
        }
        case PollTick:
          // A tick already due changes the count at sti, not with time.
          if (pending_ticks == 0) target = std::min(target, Clock(ticks_due + 1) * kTickClocks);
          break;
        case PollKey: {
          Clock k = next_key_change();
          if (k == kNever)
            waits_forever = true;
          else
            target = std::min(target, k);
          break;
        }
      }
    }
    if (target == kNever) {
      if (!waits_forever) {
        // Nothing can change the answer (the tick count while ticks are held
        // masked): time still passes, as on the PC, so a time limit ends the
        // loop and real time sleeps rather than spins.
        target = next_tick_or_frame();
      } else {
        if (limit != kNever && limit > m.now_) advance(limit, false);
        throw TimeLimitReached{};
      }
    }
    advance(std::max(target, m.now_ + 1), true);
    last_change = ++poll_serial;  // answers may differ from here on
  }

  // Waits for the keyboard answer to change (int 16h AH=00h).
  void wait_for_key() {
    Clock k = next_key_change();
    if (k == kNever) {
      if (limit != kNever && limit > m.now_) advance(limit, false);
      throw TimeLimitReached{};
    }
    advance(std::max(k, m.now_ + 1), true);
  }

  // =============================================================== memory
  std::uint32_t read32(std::uint32_t a) const {
    return std::uint32_t(ram[a]) | std::uint32_t(ram[a + 1]) << 8 | std::uint32_t(ram[a + 2]) << 16 |
           std::uint32_t(ram[a + 3]) << 24;
  }
  void write32(std::uint32_t a, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) ram[a + i] = std::uint8_t(v >> (8 * i));
  }
  std::uint16_t ram16(std::uint32_t a) const { return std::uint16_t(ram[a] | ram[a + 1] << 8); }
  void set_ram16(std::uint32_t a, std::uint16_t v) {
    ram[a] = std::uint8_t(v);
    ram[a + 1] = std::uint8_t(v >> 8);
  }

  // The selected VGA window: base and size.
  void window(std::uint32_t& base, std::uint32_t& size) const {
    switch ((m.vga_.gc[6] >> 2) & 3) {
      case 0: base = 0xA0000, size = 0x20000; break;
      case 1: base = 0xA0000, size = 0x10000; break;
      case 2: base = 0xB0000, size = 0x8000; break;
      default: base = 0xB8000, size = 0x8000; break;
    }
  }

  bool chain4() const { return (m.vga_.seq[4] & 0x08) != 0; }
  bool odd_even_write() const { return (m.vga_.seq[4] & 0x04) == 0; }
  bool odd_even_read() const { return (m.vga_.gc[5] & 0x10) != 0; }

  std::uint8_t vga_read(std::uint32_t o) const {
    const auto& v = m.vga_.vram;
    if (chain4()) return v[o & 0x3FFFF];
    if (odd_even_read()) return v[4 * ((o >> 1) & 0xFFFF) + ((o & 1) | (m.vga_.gc[4] & 2))];
    return v[4 * (o & 0xFFFF) + (m.vga_.gc[4] & 3)];
  }

  void vga_write(std::uint32_t o, std::uint8_t value) {
    auto& v = m.vga_.vram;
    std::uint8_t mask = m.vga_.seq[2] & 0x0F;
    if (chain4()) {
      if (mask & (1u << (o & 3))) v[o & 0x3FFFF] = value;
      return;
    }
    if (odd_even_write()) {
      std::uint32_t a = 4 * ((o >> 1) & 0xFFFF);
      std::uint32_t p = o & 1;
      if (mask & (1u << p)) v[a + p] = value;
      if (mask & (1u << (p + 2))) v[a + p + 2] = value;
      return;
    }
    std::uint32_t a = 4 * (o & 0xFFFF);
    for (std::uint32_t p = 0; p < 4; ++p)
      if (mask & (1u << p)) v[a + p] = value;
  }

  std::uint8_t load(std::uint32_t lin) const {
    if (lin < kRamSize) return ram[lin];
    if (lin < 0xC0000) {
      std::uint32_t base, size;
      window(base, size);
      if (lin < base || lin - base >= size) return 0xFF;
      return vga_read(lin - base);
    }
    if (lin - kRomBase < kRomSize) return rom[lin - kRomBase];
    return 0xFF;
  }

  void store(std::uint32_t lin, std::uint8_t v) {
    if (lin < kRamSize) {
      ram[lin] = v;
    } else if (lin < 0xC0000) {
      std::uint32_t base, size;
      window(base, size);
      if (lin >= base && lin - base < size) vga_write(lin - base, v);
    }
  }

  static bool touches_ticks(std::uint32_t lin, std::size_t n) {
    return lin < kTickCount + 4 && lin + n > kTickCount;
  }

  // Splits seg:off + n into runs that neither wrap the offset, nor the 1 MiB
  // space, nor cross a region boundary; calls f(linear, count, done_so_far).
  template <class F>
  static void for_runs(std::uint16_t seg, std::uint16_t off, std::size_t n, F f) {
    std::size_t done = 0;
    while (done < n) {
      std::uint32_t lin = ((std::uint32_t(seg) << 4) + off) & 0xFFFFF;
      std::size_t len = n - done;
      len = std::min<std::size_t>(len, 0x10000u - off);
      len = std::min<std::size_t>(len, 0x100000u - lin);
      std::uint32_t boundary = lin < kRamSize ? std::uint32_t(kRamSize) : lin < 0xC0000 ? 0xC0000u : 0x100000u;
      len = std::min<std::size_t>(len, boundary - lin);
      f(lin, len, done);
      done += len;
      off = std::uint16_t(off + len);  // wraps to seg:0000 as the byte loop would
    }
  }

  void write_run(std::uint32_t lin, const std::uint8_t* src, std::size_t len) {
    if (lin < kRamSize) {
      std::memcpy(ram.data() + lin, src, len);
      return;
    }
    if (lin >= 0xC0000) return;
    std::uint32_t base, size;
    window(base, size);
    for (std::size_t i = 0; i < len;) {
      std::uint32_t a = lin + std::uint32_t(i);
      if (a < base) {
        i += base - a;
        continue;
      }
      std::uint32_t o = a - base;
      if (o >= size) break;
      std::size_t run = std::min<std::size_t>(len - i, size - o);
      if (chain4() && (m.vga_.seq[2] & 0x0F) == 0x0F) {
        std::memcpy(m.vga_.vram.data() + o, src + i, run);
      } else {
        for (std::size_t j = 0; j < run; ++j) vga_write(o + std::uint32_t(j), src[i + j]);
      }
      i += run;
    }
  }

  void read_run(std::uint32_t lin, std::uint8_t* dst, std::size_t len) const {
    if (lin < kRamSize) {
      std::memcpy(dst, ram.data() + lin, len);
      return;
    }
    if (lin >= 0xC0000) {
      for (std::size_t i = 0; i < len; ++i) dst[i] = load(lin + std::uint32_t(i));
      return;
    }
    std::uint32_t base, size;
    window(base, size);
    for (std::size_t i = 0; i < len;) {
      std::uint32_t a = lin + std::uint32_t(i);
      if (a < base || a - base >= size) {
        dst[i++] = 0xFF;
        continue;
      }
      std::uint32_t o = a - base;
      std::size_t run = std::min<std::size_t>(len - i, size - o);
      if (chain4()) {
        std::memcpy(dst + i, m.vga_.vram.data() + o, run);
      } else {
        for (std::size_t j = 0; j < run; ++j) dst[i + j] = vga_read(o + std::uint32_t(j));
      }
      i += run;
    }
  }

  // ============================================================= keyboard
  void sanitize_keyboard() {
    auto ok = [](std::uint16_t p) { return p >= kKbdStart && p < kKbdEnd && (p & 1) == 0; };
    if (!ok(ram16(kKbdHead)) || !ok(ram16(kKbdTail))) {
      set_ram16(kKbdHead, kKbdStart);
      set_ram16(kKbdTail, kKbdStart);
    }
  }
  bool buffer_empty() {
    sanitize_keyboard();
    return ram16(kKbdHead) == ram16(kKbdTail);
  }
  bool buffer_push(std::uint16_t key) {
    sanitize_keyboard();
    std::uint16_t tail = ram16(kKbdTail);
    std::uint16_t next = std::uint16_t(tail + 2 == kKbdEnd ? kKbdStart : tail + 2);
    if (next == ram16(kKbdHead)) return false;
    set_ram16(kBda + tail, key);
    set_ram16(kKbdTail, next);
    return true;
  }
  std::uint16_t buffer_peek() { return ram16(kBda + ram16(kKbdHead)); }
  void buffer_pop() {
    std::uint16_t head = ram16(kKbdHead);
    set_ram16(kKbdHead, std::uint16_t(head + 2 == kKbdEnd ? kKbdStart : head + 2));
  }
  void refill_buffer() {
    while (!host_keys.empty() && buffer_push(host_keys.front())) host_keys.pop_front();
  }

  // ============================================================== speaker
  void update_speaker() {
    bool on = (port61 & 3) == 3 && pit_loaded && pit_mode == 3;
    if (on == speaker_now.on && (!on || pit_divisor == speaker_now.divisor)) return;
    speaker_now = SpeakerEvent{m.now_, pit_divisor, on};
    m.speaker_events_.push_back(speaker_now);
    if (m.backend_) m.backend_->speaker(m, speaker_now);
  }

  void pit_control(std::uint8_t v) {
    if ((v >> 6) != 2) return;  // channels 0 and 1 keep the BIOS's settings
    std::uint8_t access = (v >> 4) & 3;
    if (access == 0) {  // latch the count for reading
      pit_latched = true;
      pit_latch = pit_divisor;
      pit_read_high = false;
      return;
    }
    std::uint8_t mode = (v >> 1) & 7;
    if (mode >= 6) mode = std::uint8_t(mode - 4);
    pit_access = access;
    pit_high_next = false;
    pit_read_high = false;
    if (mode != pit_mode || mode != 3) {
      // A new counting mode stops the count until a new one is written; in
      // mode 3 the running square wave carries on until then.
      pit_mode = mode;
      pit_loaded = false;
      update_speaker();
    }
  }

  void pit_data(std::uint8_t v) {
    switch (pit_access) {
      case 1: pit_divisor = v; break;
      case 2: pit_divisor = std::uint16_t(v << 8); break;
      case 3:
        if (!pit_high_next) {
          pit_low = v;
          pit_high_next = true;
          return;
        }
        pit_high_next = false;
        pit_divisor = std::uint16_t(pit_low | v << 8);
        break;
      default: return;
    }
    pit_loaded = true;
    update_speaker();
  }

  std::uint8_t pit_read() {
    std::uint16_t value = pit_latched ? pit_latch : pit_divisor;
    std::uint8_t out;
    if (pit_access == 2 || (pit_access == 3 && pit_read_high)) {
      out = std::uint8_t(value >> 8);
    } else {
      out = std::uint8_t(value);
    }
    if (pit_access == 3) {
      pit_read_high = !pit_read_high;
      if (!pit_read_high) pit_latched = false;
    } else {
      pit_latched = false;
    }
    return out;
  }

  // ================================================================ video
  std::uint8_t text_columns() const { return m.vga_.mode <= 1 ? 40 : 80; }
  bool graphics() const { return !m.vga_.text_mode(); }

  // The cursor: the BIOS keeps its position (page 0) in the data area, where
  // programs read it and every BIOS service takes it from; setting it also
  // programs the CRTC cursor location (0Eh/0Fh) as the BIOS did. The display's
  // cursor (vga_.cursor_row/col) follows the CRTC registers alone.
  std::uint8_t bios_cursor_row() const { return ram[kCursorPos + 1]; }
  std::uint8_t bios_cursor_col() const { return ram[kCursorPos]; }

  void set_cursor_bda(std::uint8_t row, std::uint8_t col) {
    ram[kCursorPos] = col;
    ram[kCursorPos + 1] = row;
    unsigned pos = unsigned(row) * unsigned(screen_columns()) + col;
    crtc[0x0E] = std::uint8_t(pos >> 8);
    crtc[0x0F] = std::uint8_t(pos);
    crtc_cursor_changed();
  }

  void crtc_cursor_changed() {
    unsigned pos = unsigned(crtc[0x0E]) << 8 | crtc[0x0F];
    unsigned cols = unsigned(screen_columns());
    m.vga_.cursor_row = std::uint8_t(std::min(255u, pos / cols));
    m.vga_.cursor_col = std::uint8_t(pos % cols);
  }

  void load_text_font() {
    auto& v = m.vga_.vram;
    for (std::uint32_t c = 0; c < 256; ++c)
      for (std::uint32_t r = 0; r < 32; ++r)
        v[4 * (32 * c + r) + 2] = r < 16 ? rom_fonts::kFont8x16[16 * c + r] : 0;
  }

  void set_mode(std::uint8_t requested) {
    std::uint8_t mode = requested & 0x7F;
    bool clear = (requested & 0x80) == 0;
    if (mode > 6 && mode != 0x13) return;  // not a mode of this adapter's BIOS
    VgaState& g = m.vga_;
    g.mode = mode;
    g.seq = {0x03, 0x00, 0x03, 0x00, 0x03, 0, 0, 0};
    g.gc = {0, 0, 0, 0, 0, 0x10, 0x0E, 0x00, 0xFF};
    g.seq_index = g.gc_index = 0;
    g.cga_colour = 0;
    g.cga_palette = 0;
    g.blink_enabled = true;
    bool text = mode <= 3;
    std::uint8_t columns = 80;
    if (text) {
      if (mode <= 1) g.seq[1] = 0x08, columns = 40;
      for (std::size_t i = 0; i < 16; ++i) g.attr_palette[i] = std::uint8_t(i < 8 ? i : 0x30 + i);
      g.attr_palette[6] = 0x14;
      auto d = standard_dac();
      for (int i = 0; i < 64; ++i) d[i] = ega_colour(i);
      g.dac = d;
      load_text_font();
      if (clear)
        for (std::size_t i = 0; i < 0x4000; ++i) g.vram[4 * i] = 0x20, g.vram[4 * i + 1] = 0x07;
    } else if (mode == 0x13) {
      g.seq = {0x03, 0x01, 0x0F, 0x00, 0x0E, 0, 0, 0};
      g.gc = {0, 0, 0, 0, 0, 0x40, 0x05, 0x0F, 0xFF};
      for (std::size_t i = 0; i < 16; ++i) g.attr_palette[i] = std::uint8_t(i);
      g.dac = standard_dac();
      columns = 40;
      if (clear) std::fill(g.vram.begin(), g.vram.begin() + 64000, std::uint8_t(0));
    } else {
      // CGA modes: odd/even at B800h like text, so CGA byte o is
      // vram[4 * (o >> 1) + (o & 1)]; colours through the attribute palette.
      g.seq = {0x03, mode == 6 ? std::uint8_t(0x01) : std::uint8_t(0x09), 0x03, 0x00, 0x02, 0, 0, 0};
      g.gc = {0, 0, 0, 0, 0, mode == 6 ? std::uint8_t(0x10) : std::uint8_t(0x30), 0x0F, 0x00, 0xFF};
      for (int i = 0; i < 64; ++i) g.dac[i] = cga_colour_entry(i);
      auto rest = standard_dac();
      std::copy(rest.begin() + 64, rest.end(), g.dac.begin() + 64);
      if (mode == 6) {
        g.attr_palette.fill(0x17);
        g.attr_palette[0] = 0;
        g.cga_colour = 15;
      } else {
        static constexpr std::uint8_t p[16] = {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07,
                                               0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
        std::copy(std::begin(p), std::end(p), g.attr_palette.begin());
        g.cga_palette = 1;
      }
      columns = mode == 6 ? 80 : 40;
      if (clear)
        for (std::size_t i = 0; i < 0x4000; ++i) g.vram[4 * i] = 0, g.vram[4 * i + 1] = 0;
    }
    g.cursor_visible = text;
    crtc.fill(0);
    crtc[0x0A] = 0x0D;
    crtc[0x0B] = 0x0E;
    ram[kVideoMode] = mode;
    set_ram16(kColumns, columns);
    set_ram16(kPageSize, std::uint16_t(text ? columns * 25 * 2 : mode == 0x13 ? 0xFA00 : 0x4000));
    std::fill(ram.begin() + kCursorPos, ram.begin() + kCursorPos + 16, std::uint8_t(0));
    set_ram16(kCursorShape, 0x0D0E);
    ram[kBda + 0x62] = 0;
    set_ram16(kCrtcBase, 0x3D4);
    ram[kRows] = 24;
    ram[kCharHeight] = mode == 0x13 || !text ? 8 : 16;
    set_cursor_bda(0, 0);
    if (notify_backend && m.backend_) m.backend_->mode_changed(m);
  }

  int screen_columns() const {
    switch (m.vga_.mode) {
      case 0: case 1: case 4: case 5: case 0x13: return 40;
      default: return 80;
    }
  }

  // Draws an 8x8 glyph in a graphics mode; colour bit 7 XORs (CGA modes).
  void draw_glyph(std::uint8_t ch, std::uint8_t colour, int col, int row) {
    const std::uint8_t* glyph = rom_fonts::kFont8x8 + 8 * ch;
    auto& v = m.vga_.vram;
    bool xr = (colour & 0x80) != 0;
    for (int y = 0; y < 8; ++y) {
      int line = row * 8 + y;
      std::uint8_t bits = glyph[y];
      if (m.vga_.mode == 0x13) {
        for (int x = 0; x < 8; ++x) {
          std::uint8_t px = (bits & (0x80 >> x)) ? colour : 0;
          v[std::size_t(line * 320 + col * 8 + x)] = px;
        }
        continue;
      }
      std::uint32_t rowbase = std::uint32_t((line & 1) * 0x2000 + (line >> 1) * 80);
      auto cga = [&](std::uint32_t o) -> std::uint8_t& { return v[4 * (o >> 1) + (o & 1)]; };
      if (m.vga_.mode == 6) {
        std::uint8_t& b = cga(rowbase + std::uint32_t(col));
        std::uint8_t px = (colour & 1) ? bits : 0;
        b = xr ? std::uint8_t(b ^ px) : px;
      } else {
        std::uint16_t word = 0;
        for (int x = 0; x < 8; ++x)
          if (bits & (0x80 >> x)) word = std::uint16_t(word | ((colour & 3) << (14 - 2 * x)));
        std::uint8_t hi = std::uint8_t(word >> 8), lo = std::uint8_t(word);
        std::uint8_t& b0 = cga(rowbase + std::uint32_t(col * 2));
        std::uint8_t& b1 = cga(rowbase + std::uint32_t(col * 2 + 1));
        b0 = xr ? std::uint8_t(b0 ^ hi) : hi;
        b1 = xr ? std::uint8_t(b1 ^ lo) : lo;
      }
    }
  }

  void put_char(std::uint8_t ch, std::uint8_t attr, int col, int row, bool with_attr) {
    if (graphics()) {
      draw_glyph(ch, attr, col, row);
      return;
    }
    std::size_t cell = std::size_t(row * text_columns() + col);
    m.vga_.vram[4 * cell] = ch;
    if (with_attr) m.vga_.vram[4 * cell + 1] = attr;
  }

  void scroll_up(std::uint8_t fill_attr) {
    auto& v = m.vga_.vram;
    if (!graphics()) {
      std::size_t cols = text_columns();
      for (std::size_t i = 0; i < cols * 24; ++i) {
        v[4 * i] = v[4 * (i + cols)];
        v[4 * i + 1] = v[4 * (i + cols) + 1];
      }
      for (std::size_t i = cols * 24; i < cols * 25; ++i) v[4 * i] = 0x20, v[4 * i + 1] = fill_attr;
    } else if (m.vga_.mode == 0x13) {
      std::memmove(v.data(), v.data() + 320 * 8, 320 * 192);
      std::fill(v.begin() + 320 * 192, v.begin() + 64000, std::uint8_t(0));
    } else {
      for (int bank = 0; bank < 2; ++bank) {
        for (std::uint32_t line = 0; line < 100; ++line) {
          for (std::uint32_t x = 0; x < 80; ++x) {
            std::uint32_t o = std::uint32_t(bank * 0x2000) + line * 80 + x;
            std::uint32_t from = o + 4 * 80;
            std::uint8_t value = line < 96 ? v[4 * (from >> 1) + (from & 1)] : 0;
            v[4 * (o >> 1) + (o & 1)] = value;
          }
        }
      }
    }
  }

  void teletype(std::uint8_t ch, std::uint8_t colour) {
    int cols = screen_columns();
    int row = bios_cursor_row(), col = bios_cursor_col();
    switch (ch) {
      case 7: return;  // the bell: the console sounds its own
      case 8:
        if (col > 0) --col;
        break;
      case 10: ++row; break;
      case 13: col = 0; break;
      default:
        put_char(ch, colour, col, row, false);
        if (++col >= cols) col = 0, ++row;
        break;
    }
    if (row > 24) {
      std::uint8_t attr = graphics() ? 0 : m.vga_.vram[4 * std::size_t(24 * text_columns() + col) + 1];
      scroll_up(attr);
      row = 24;
    }
    set_cursor_bda(std::uint8_t(row), std::uint8_t(col));
  }

  // ================================================================ files
  // Finds where a DOS name lies: its steps (see parse_dos_name) are walked one
  // directory at a time from the DOS directory, each opened without following
  // a symbolic link, and ".." goes back to the directory the walk came from.
  // So the result is always a directory inside the DOS directory, whatever
  // the name or the links below it. With `directory`, every step is walked and
  // the leaf stays empty. Returns 0 or the DOS error number.
  std::uint16_t locate(const char* name, std::size_t len, bool directory, DosLocation& out) const {
    DosNameParts parts = parse_dos_name(name, len, directory);
    if (!parts.ok()) return parts.error;
    std::vector<Fd> walk;
    int root = ::open(dos_dir.empty() ? "." : dos_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return 3;
    walk.emplace_back(root);
    const std::size_t dirs = directory ? parts.steps.size() : parts.steps.size() - 1;
    for (std::size_t i = 0; i < dirs; ++i) {
      const std::string& step = parts.steps[i];
      if (step == kDosUp) {
        walk.pop_back();  // parse_dos_name never goes above the DOS directory
        continue;
      }
      int fd = ::openat(walk.back().get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        const int e = errno;
        return e == EACCES || e == EPERM ? 5 : e == EMFILE || e == ENFILE ? 4 : 3;
      }
      walk.emplace_back(fd);
    }
    out.dir = std::move(walk.back());
    out.leaf = directory ? std::string() : parts.steps.back();
    return 0;
  }

  int* free_slot() {
    auto slot = std::find(files.begin(), files.end(), -1);
    return slot == files.end() ? nullptr : &*slot;
  }

  std::uint16_t handle_of(const int* slot) const { return std::uint16_t(kFirstHandle + (slot - files.data())); }

  // Create (AH=3Ch, replacing) or create new (AH=5Bh, error 80 when the name
  // exists, whatever it is).
  DosResult create(const char* name, std::size_t len, bool must_be_new) {
    check_power();
    clear_polls();
    DosLocation at;
    if (std::uint16_t e = locate(name, len, false, at)) return {0, e};
    int* slot = free_slot();
    if (!slot) return {0, 4};
    if (must_be_new && exists_at(at)) return {0, 80};
    // Nothing is written through a symbolic link: it may lead anywhere.
    if (read_only_at(at) || symlink_at(at)) return {0, 5};
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (must_be_new ? O_EXCL : O_TRUNC);
    int fd;
    do {
      fd = ::openat(at.dir.get(), at.leaf.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (must_be_new && errno == EEXIST) return {0, 80};
      return {0, errno == ELOOP ? std::uint16_t(5) : map_errno(errno)};
    }
    *slot = fd;
    return {handle_of(slot), 0};
  }

  // Create unique (AH=5Ah): a new file of a name nobody has in directory `dir`
  // (8 hexadecimal digits, as DOS made them); `full` receives the DOS name of
  // the file: the directory as given, a '\' where needed, the new name.
  DosResult create_unique(const char* dir, std::size_t len, std::string& full) {
    check_power();
    clear_polls();
    DosLocation at;
    if (std::uint16_t e = locate(dir, len, true, at)) return {0, e};
    int* slot = free_slot();
    if (!slot) return {0, 4};
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::uint32_t r = std::uint32_t(unique_names());
      char leaf[9];
      for (int i = 0; i < 8; ++i) leaf[i] = kHex[(r >> (28 - 4 * i)) & 0xF];
      leaf[8] = 0;
      int fd = ::openat(at.dir.get(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && (errno == EEXIST || errno == EINTR)) continue;
      if (fd < 0) return {0, map_errno(errno)};
      *slot = fd;
      std::size_t end = 0;
      while (end < len && dir[end] != 0) ++end;
      full.assign(dir, end);
      if (!full.empty() && full.back() != '\\' && full.back() != '/' && full.back() != ':') full += '\\';
      full += leaf;
      return {handle_of(slot), 0};
    }
    return {0, 5};
  }

  int* file(std::uint16_t handle) {
    if (handle < kFirstHandle || handle >= kFirstHandle + kMaxFiles) return nullptr;
    int* fd = &files[handle - kFirstHandle];
    return *fd >= 0 ? fd : nullptr;
  }

  void close_all_files() {
    for (int& fd : files) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
};

// ==================================================================== VgaState
int VgaState::columns() const {
  switch (mode) {
    case 0: case 1: return 40;
    case 2: case 3: case 7: return 80;
    default: return 0;
  }
}

// ===================================================================== Machine
Machine::Machine(Backend* backend) : impl_(new Impl(*this)), backend_(backend) {
  Impl& s = *impl_;
  s.vectors.fill(&default_handler);
  s.files.fill(-1);
  s.realtime = backend_ && backend_->realtime();
  if (s.realtime) {
    s.wall_started = true;
    s.wall_base = std::chrono::steady_clock::now();
  }
  // Video ROM: signature, size in 512-byte blocks, the fonts.
  s.rom[0] = 0x55;
  s.rom[1] = 0xAA;
  s.rom[2] = kRomSize / 512;
  std::memcpy(s.rom.data() + kRomFont8x14, rom_fonts::kFont8x14, sizeof rom_fonts::kFont8x14);
  std::memcpy(s.rom.data() + kRomFont8x8, rom_fonts::kFont8x8, sizeof rom_fonts::kFont8x8);
  std::memcpy(s.rom.data() + kRomFont8x16, rom_fonts::kFont8x16, sizeof rom_fonts::kFont8x16);
  // BIOS data: 80x25 colour, 640 KiB, empty keyboard buffer.
  s.set_ram16(kEquipment, 0x0020);
  s.set_ram16(kMemorySize, 640);
  s.set_ram16(kKbdHead, kKbdStart);
  s.set_ram16(kKbdTail, kKbdStart);
  s.set_mode(3);
  s.notify_backend = true;
  s.update_next_event();
}

Machine::~Machine() {
  impl_->close_all_files();
  delete impl_;
}

std::chrono::steady_clock::time_point Machine::wall_time_of(Clock t) const {
  using namespace std::chrono;
  i128 d = i128(t) - i128(impl_->clock_base);
  auto ns = std::int64_t(d * 1000000000 / kPitHz);
  return impl_->wall_base + duration_cast<steady_clock::duration>(nanoseconds(ns));
}

void Machine::set_time_limit(Clock limit) { impl_->limit = limit; }

void Machine::advance_to(Clock t) {
  impl_->check_power();
  impl_->advance(t, false);
}

std::uint64_t Machine::frame_number() const { return impl_->next_frame; }

// ----------------------------------------------------------------- ports
std::uint8_t Machine::in(std::uint16_t port) {
  Impl& s = *impl_;
  s.check_power();
  std::uint8_t v = 0xFF;
  bool retrace_poll = false;
  switch (port) {
    case 0x3DA: {
      Clock start = start_of_frame(frame_at(now_));
      v = now_ - start < kRetraceClocks ? 0x09 : 0x00;
      retrace_poll = true;
      break;
    }
    case 0x3C4: v = vga_.seq_index; break;
    case 0x3C5: v = vga_.seq_index < vga_.seq.size() ? vga_.seq[vga_.seq_index] : 0xFF; break;
    case 0x3CE: v = vga_.gc_index; break;
    case 0x3CF: v = vga_.gc_index < vga_.gc.size() ? vga_.gc[vga_.gc_index] : 0xFF; break;
    case 0x3C7: v = 0x03; break;
    case 0x3C8: v = vga_.dac_write_index; break;
    case 0x3C9:
      if (vga_.dac_read_phase > 2) vga_.dac_read_phase = 0;
      v = vga_.dac[vga_.dac_read_index][vga_.dac_read_phase];
      if (++vga_.dac_read_phase == 3) {
        vga_.dac_read_phase = 0;
        ++vga_.dac_read_index;
      }
      s.clear_polls();
      break;
    case 0x3D4: v = s.crtc_index; break;
    case 0x3D5: v = s.crtc_index < s.crtc.size() ? s.crtc[s.crtc_index] : 0xFF; break;
    case 0x42: v = s.pit_read(); break;
    case 0x61:
      // Bit 4 toggles with memory refresh (every 15 microseconds).
      v = std::uint8_t((s.port61 & 0xEF) | (((now_ / 18) & 1) << 4));
      break;
    default: break;
  }
  if (trace_) trace_->push_back(PortAccess{PortAccess::In, port, v, now_});
  if (retrace_poll) s.poll(Impl::PollRetrace, 0, 0, v);
  s.advance(now_ + kPortClocks, false);
  return v;
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
  Impl& s = *impl_;
  s.check_power();
  if (trace_) trace_->push_back(PortAccess{PortAccess::Out, port, value, now_});
  s.clear_polls();
  switch (port) {
    case 0x3C4: vga_.seq_index = value & 7; break;
    case 0x3C5: vga_.seq[vga_.seq_index & 7] = value; break;
    case 0x3CE: vga_.gc_index = value & 0x0F; break;
    case 0x3CF:
      if (vga_.gc_index < vga_.gc.size()) vga_.gc[vga_.gc_index] = value;
      break;
    case 0x3C7:
      vga_.dac_read_index = value;
      vga_.dac_read_phase = 0;
      break;
    case 0x3C8:
      vga_.dac_write_index = value;
      vga_.dac_write_phase = 0;
      break;
    case 0x3C9:
      if (vga_.dac_write_phase > 2) vga_.dac_write_phase = 0;
      vga_.dac_latch[vga_.dac_write_phase] = value & 0x3F;
      if (++vga_.dac_write_phase == 3) {
        vga_.dac_write_phase = 0;
        vga_.dac[vga_.dac_write_index] = vga_.dac_latch;
        ++vga_.dac_write_index;
      }
      break;
    case 0x3D4: s.crtc_index = value; break;
    case 0x3D5:
      if (s.crtc_index < s.crtc.size()) {
        s.crtc[s.crtc_index] = value;
        if (s.crtc_index == 0x0A) vga_.cursor_visible = (value & 0x20) == 0;
        if (s.crtc_index == 0x0E || s.crtc_index == 0x0F) s.crtc_cursor_changed();
      }
      break;
    case 0x43: s.pit_control(value); break;
    case 0x42: s.pit_data(value); break;
    case 0x61:
      s.port61 = value;
      s.update_speaker();
      break;
    default: break;
  }
  s.advance(now_ + kPortClocks, false);
}

// ---------------------------------------------------------------- memory
std::uint8_t Machine::read8(std::uint16_t seg, std::uint16_t off) {
  Impl& s = *impl_;
  s.check_power();
  std::uint32_t lin = ((std::uint32_t(seg) << 4) + off) & 0xFFFFF;
  std::uint8_t v = s.load(lin);
  if (Impl::touches_ticks(lin, 1)) s.poll(Impl::PollTick, lin, 1, v);
  return v;
}

void Machine::write8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  s.store(((std::uint32_t(seg) << 4) + off) & 0xFFFFF, v);
}

std::uint16_t Machine::read16(std::uint16_t seg, std::uint16_t off) {
  Impl& s = *impl_;
  s.check_power();
  std::uint32_t lin = ((std::uint32_t(seg) << 4) + off) & 0xFFFFF;
  std::uint32_t lin2 = ((std::uint32_t(seg) << 4) + std::uint16_t(off + 1)) & 0xFFFFF;
  auto v = std::uint16_t(s.load(lin) | s.load(lin2) << 8);
  if (Impl::touches_ticks(lin, 2)) s.poll(Impl::PollTick, lin, 2, v);
  return v;
}

void Machine::write16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  s.store(((std::uint32_t(seg) << 4) + off) & 0xFFFFF, std::uint8_t(v));
  s.store(((std::uint32_t(seg) << 4) + std::uint16_t(off + 1)) & 0xFFFFF, std::uint8_t(v >> 8));
}

void Machine::write_block(std::uint16_t seg, std::uint16_t off, const std::uint8_t* src, std::size_t n) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  Impl::for_runs(seg, off, n, [&](std::uint32_t lin, std::size_t len, std::size_t done) {
    s.write_run(lin, src + done, len);
  });
}

void Machine::read_block(std::uint16_t seg, std::uint16_t off, std::uint8_t* dst, std::size_t n) {
  Impl& s = *impl_;
  s.check_power();
  bool ticks = false;
  std::uint32_t first = ((std::uint32_t(seg) << 4) + off) & 0xFFFFF;
  Impl::for_runs(seg, off, n, [&](std::uint32_t lin, std::size_t len, std::size_t done) {
    s.read_run(lin, dst + done, len);
    ticks = ticks || Impl::touches_ticks(lin, len);
  });
  if (ticks) s.poll(Impl::PollTick, first, std::uint32_t(std::min<std::size_t>(n, 0xFFFFFFFFu)), s.read32(kTickCount));
}

const std::uint8_t* Machine::rom(FarPtr p, std::size_t n) const {
  std::uint32_t lin = p.linear();
  if (lin < kRomBase || lin - kRomBase > kRomSize || n > kRomSize - (lin - kRomBase)) return nullptr;
  return impl_->rom.data() + (lin - kRomBase);
}

// ------------------------------------------------------------ interrupts
void Machine::cli() {
  impl_->check_power();
  if (trace_) trace_->push_back(PortAccess{PortAccess::Cli, 0, 0, now_});
  if_ = false;
}

void Machine::sti() {
  impl_->check_power();
  if (trace_) trace_->push_back(PortAccess{PortAccess::Sti, 0, 0, now_});
  if_ = true;
  impl_->deliver_ticks();
}

// ------------------------------------------------------------- video BIOS
void Machine::int10_set_mode(std::uint8_t mode) {
  impl_->check_power();
  impl_->clear_polls();
  impl_->set_mode(mode);
}

void Machine::int10_set_cursor(std::uint8_t row, std::uint8_t col) {
  impl_->check_power();
  impl_->clear_polls();
  impl_->set_cursor_bda(row, col);
}

void Machine::int10_get_cursor(std::uint8_t& row, std::uint8_t& col) {
  impl_->check_power();
  row = impl_->bios_cursor_row();
  col = impl_->bios_cursor_col();
}

void Machine::int10_write_char_attr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  int cols = s.screen_columns();
  int row = s.bios_cursor_row(), col = s.bios_cursor_col();
  if (row > 24 || col >= cols) return;
  // The BIOS writes on from the cursor without moving it; we stop at the end
  // of the screen.
  for (int i = 0; i < count; ++i) {
    if (row > 24) break;
    s.put_char(ch, attr, col, row, true);
    if (++col >= cols) col = 0, ++row;
  }
}

void Machine::int10_teletype(std::uint8_t ch, std::uint8_t colour) {
  impl_->check_power();
  impl_->clear_polls();
  int cols = impl_->screen_columns();
  if (impl_->bios_cursor_row() > 24 || impl_->bios_cursor_col() >= cols) impl_->set_cursor_bda(24, std::uint8_t(cols - 1));
  impl_->teletype(ch, colour);
}

void Machine::int10_set_colour(std::uint8_t bh, std::uint8_t bl) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  VgaState& g = vga_;
  auto cga_index = [](int c) { return std::uint8_t((c & 7) | ((c & 8) << 1)); };
  if (bh == 0) {
    g.cga_colour = bl;
    if (g.mode == 4 || g.mode == 5) {
      // Background colour; bit 4 picks the bright foreground set.
      g.attr_palette[0] = cga_index(bl & 0x0F);
      std::uint8_t bright = (bl & 0x10) ? 0x10 : 0;
      for (int i = 1; i < 4; ++i) g.attr_palette[i] = std::uint8_t((g.attr_palette[i] & 0x07) | bright);
    } else if (g.mode == 6) {
      g.attr_palette[1] = cga_index(bl & 0x0F);  // the foreground of the 2-colour mode
    }
  } else if (bh == 1) {
    g.cga_palette = bl & 1;
    if (g.mode == 4 || g.mode == 5) {
      std::uint8_t bright = g.attr_palette[1] & 0x10;
      for (int i = 1; i < 4; ++i) g.attr_palette[i] = std::uint8_t(2 * i + (bl & 1) + bright);
    }
  }
}

FarPtr Machine::int10_font_pointer(std::uint8_t selector, std::uint16_t* bytes_per_char) {
  impl_->check_power();
  FarPtr p{0, 0};
  std::uint16_t bpc = 16;
  switch (selector) {
    case 2: p = {0xC000, kRomFont8x14}, bpc = 14; break;
    case 3: p = {0xC000, kRomFont8x8}, bpc = 8; break;
    case 4: p = {0xC000, std::uint16_t(kRomFont8x8 + 128 * 8)}, bpc = 8; break;
    case 6: p = {0xC000, kRomFont8x16}, bpc = 16; break;
    default: break;
  }
  if (bytes_per_char) *bytes_per_char = bpc;
  return p;
}

// --------------------------------------------------------- keyboard BIOS
bool Machine::int16_key_waiting(std::uint16_t* key) {
  Impl& s = *impl_;
  s.check_power();
  s.refill_buffer();
  if (!s.buffer_empty()) {
    if (key) *key = s.buffer_peek();
    return true;
  }
  s.poll(Impl::PollKey, 0, 0, 0);
  return false;
}

std::uint16_t Machine::int16_read_key() {
  Impl& s = *impl_;
  s.check_power();
  for (;;) {
    s.refill_buffer();
    if (!s.buffer_empty()) {
      std::uint16_t k = s.buffer_peek();
      s.buffer_pop();
      s.refill_buffer();
      s.clear_polls();
      return k;
    }
    s.wait_for_key();
    s.check_power();
  }
}

void Machine::push_key(std::uint16_t key) {
  Impl& s = *impl_;
  s.clear_polls();
  s.input_arrived = true;
  if (s.host_keys.empty() && s.buffer_push(key)) return;
  s.host_keys.push_back(key);
}

void Machine::schedule_key(Clock t, std::uint16_t key) {
  Impl& s = *impl_;
  auto at = std::upper_bound(s.scheduled.begin(), s.scheduled.end(), t,
                             [](Clock a, const Impl::ScheduledKey& k) { return a < k.time; });
  s.scheduled.insert(at, Impl::ScheduledKey{t, key});
  s.update_next_event();
}

void Machine::schedule_ctrl_break(Clock t) {
  Impl& s = *impl_;
  auto at = std::upper_bound(s.scheduled.begin(), s.scheduled.end(), t,
                             [](Clock a, const Impl::ScheduledKey& k) { return a < k.time; });
  s.scheduled.insert(at, Impl::ScheduledKey{t, 0, true});
  s.update_next_event();
}

void Machine::ctrl_break() {
  Impl& s = *impl_;
  s.clear_polls();
  s.input_arrived = true;
  s.host_keys.clear();
  s.set_ram16(kKbdHead, kKbdStart);
  s.set_ram16(kKbdTail, kKbdStart);
  s.buffer_push(0x0000);
  break_flag_ = true;
}

void Machine::power_off(int code) {
  impl_->power_code = code;
  impl_->input_arrived = true;
  impl_->powered_off.store(true);
}

// ------------------------------------------------------------- other BIOS
void Machine::int15_wait_us(std::uint32_t microseconds) {
  impl_->check_power();
  impl_->advance(now_ + std::uint64_t(microseconds) * kPitHz / 1000000, false);
}

std::uint32_t Machine::tick_count() {
  Impl& s = *impl_;
  s.check_power();
  std::uint32_t v = s.read32(kTickCount);
  s.poll(Impl::PollTick, kTickCount, 4, v);
  return v;
}

SpeakerEvent Machine::speaker() const { return impl_->speaker_now; }

// -------------------------------------------------------------------- DOS
void Machine::dos_write_char(std::uint8_t ch) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  int cols = s.screen_columns();
  if (s.bios_cursor_row() > 24 || s.bios_cursor_col() >= cols) s.set_cursor_bda(24, std::uint8_t(cols - 1));
  if (ch == 9) {  // DOS expands tabs to the next multiple of eight
    do {
      s.teletype(' ', 7);
    } while (s.bios_cursor_col() % 8 != 0);
    return;
  }
  s.teletype(ch, 7);
}

void Machine::dos_exit(std::uint8_t code) {
  impl_->check_power();
  throw ProgramExit{code};
}

InterruptHandler Machine::dos_get_vector(std::uint8_t n) {
  impl_->check_power();
  return impl_->vectors[n];
}

void Machine::dos_set_vector(std::uint8_t n, InterruptHandler h) {
  impl_->check_power();
  impl_->clear_polls();
  impl_->vectors[n] = h ? h : &default_handler;
}

DosResult Machine::dos_create(const char* name, std::size_t len) { return impl_->create(name, len, false); }

DosResult Machine::dos_create_new(const char* name, std::size_t len) { return impl_->create(name, len, true); }

DosResult Machine::dos_create_unique(const char* dir, std::size_t len, std::string& name) {
  return impl_->create_unique(dir, len, name);
}

DosResult Machine::dos_write(std::uint16_t handle, const std::uint8_t* data, std::size_t n) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  int* fd = s.file(handle);
  if (!fd) return {0, 6};
  n = std::min<std::size_t>(n, 0xFFFF);  // CX is 16 bits
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(*fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT) break;  // a full disk: a short count
      if (done > 0) break;
      return {0, map_errno(errno)};
    }
    if (w == 0) break;
    done += std::size_t(w);
  }
  return {std::uint16_t(done), 0};
}

DosResult Machine::dos_commit(std::uint16_t handle) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  int* fd = s.file(handle);
  if (!fd) return {0, 6};
  if (::fsync(*fd) != 0 && errno != EINVAL) return {0, map_errno(errno)};
  return {0, 0};
}

DosResult Machine::dos_close(std::uint16_t handle) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  int* fd = s.file(handle);
  if (!fd) return {0, 6};
  int r = ::close(*fd);
  *fd = -1;
  if (r != 0 && errno != EINTR) return {0, map_errno(errno)};
  return {0, 0};
}

DosResult Machine::dos_delete(const char* name, std::size_t len) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  DosLocation at;
  if (std::uint16_t e = s.locate(name, len, false, at)) return {0, e};
  if (read_only_at(at)) return {0, 5};
  // A symbolic link is removed itself, never what it points to.
  if (::unlinkat(at.dir.get(), at.leaf.c_str(), 0) != 0) {
    int e = errno;
    if (e == ENOENT) return {0, 2};  // the directory was found
    return {0, map_errno(e)};
  }
  return {0, 0};
}

DosResult Machine::dos_rename(const char* from, std::size_t from_len, const char* to, std::size_t to_len) {
  Impl& s = *impl_;
  s.check_power();
  s.clear_polls();
  DosLocation a, b;
  if (std::uint16_t e = s.locate(from, from_len, false, a)) return {0, e};
  if (std::uint16_t e = s.locate(to, to_len, false, b)) return {0, e};
  if (read_only_at(b)) return {0, 5};  // replaces the target, unless it is read-only
  if (::renameat(a.dir.get(), a.leaf.c_str(), b.dir.get(), b.leaf.c_str()) != 0) {
    int e = errno;
    if (e == ENOENT) return {0, std::uint16_t(exists_at(a) ? 3 : 2)};
    return {0, map_errno(e)};
  }
  // Make the new name durable: flush the directories that changed.
  std::uint16_t error = 0;
  fsync_directory(b.dir.get(), error);
  if (!same_directory(a.dir.get(), b.dir.get())) fsync_directory(a.dir.get(), error);
  return {0, error};
}

void Machine::set_dos_directory(std::string host_path) {
  while (host_path.size() > 1 && host_path.back() == '/') host_path.pop_back();
  impl_->dos_dir = std::move(host_path);
}

// ------------------------------------------------------------ run_program
ProgramEnd run_program(Machine& m, int (*main_routine)(Machine&)) {
  ProgramEnd end;
  try {
    end.code = main_routine(m);
  } catch (const ProgramExit& e) {
    end.code = e.code;
  } catch (const PowerOff& e) {
    end = {ProgramEnd::How::PowerOff, e.code};
  } catch (const TimeLimitReached&) {
    end = {ProgramEnd::How::TimeLimit, 0};
  }
  if (end.how == ProgramEnd::How::Exit && m.break_flag()) end.how = ProgramEnd::How::CtrlBreak;
  // DOS closes the files a program leaves open when it ends.
  m.impl_->close_all_files();
  return end;
}

}  // namespace pc
