// Golden checksums of whole runs: the intro's frames at fixed virtual times and
// its speaker events, and appform's screens and saved files along the four
// forms. They pin what a person sees, hears and gets on disk, so that a change
// inside the virtual PC that should change nothing is seen to change nothing.
// A deliberate change of output updates the table (the test prints the new
// values) in a commit of its own that says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "appform/main.h"
#include "intro/data.h"
#include "intro/main.h"
#include "intro/music.h"
#include "pc/headless.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "../appform/forms_harness.h"

namespace {

constexpr pc::Clock kSecond = pc::kPitHz;

// 64-bit FNV-1a, fed bytes in order.
struct Hash {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
};

std::uint64_t hash_frame(const pc::Frame& f) {
  Hash h;
  h.value(f.width);
  h.value(f.height);
  h.bytes(f.pixels.data(), f.pixels.size() * sizeof f.pixels[0]);
  return h.h;
}

std::uint64_t hash_speaker(const std::vector<pc::SpeakerEvent>& events) {
  Hash h;
  for (const pc::SpeakerEvent& e : events) {
    h.value(e.time);
    h.value(e.divisor);
    h.value(std::uint8_t(e.on));
  }
  return h.h;
}

std::string hex(std::uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Prints the list in the form of the tables below, for updating them.
void print_table(const char* name, const std::vector<std::uint64_t>& got) {
  std::string s = std::string("  ") + name + " = {";
  for (std::size_t i = 0; i < got.size(); ++i) s += (i % 4 == 0 ? "\n      0x" : " 0x") + hex(got[i]) + "ull,";
  std::printf("%s\n  };\n", s.c_str());
}

void expect_table(const char* name, const std::vector<std::uint64_t>& want, const std::vector<std::uint64_t>& got) {
  EXPECT_EQ(want, got) << name << " changed";
  if (want != got) print_table(name, got);
}

// ---- the intro -----------------------------------------------------------
// Frames drawn at every other second from 1 s to 59 s, the exit code, the
// speaker over the run and the final text screen; a key at 60 s ends it. The
// intro as shipped has an empty tune and a script that never starts it: with
// `music` the first frame loads a tune of scales and rests and turns it on, as
// the script's music command would.
void load_tune() {
  intro::data::TuneArea.fill(0);
  std::size_t at = intro::kTuneHeader;
  constexpr int kEvents = 40;
  for (int i = 0; i < kEvents; ++i) {
    intro::data::TuneArea[at] = std::uint8_t(i % 9 == 8 ? 12 : 2 + i % 4);          // octave; 12 rests
    intro::data::TuneArea[at + 1] = std::uint8_t(((1 + i % 12) << 4) | (i * 7) % 11);  // note, cut
    const std::uint16_t duration = std::uint16_t(400 + 300 * (i % 5));
    intro::data::TuneArea[at + 2] = std::uint8_t(duration & 0xFF);
    intro::data::TuneArea[at + 3] = std::uint8_t(duration >> 8);
    at += intro::kTuneEventBytes;
  }
  intro::data::TuneArea[20] = kEvents;
  intro::init_music();
  intro::music::music_enabled = 1;
}

std::vector<std::uint64_t> intro_run(bool music) {
  pc::HeadlessBackend backend;
  pc::Machine m(&backend);
  std::vector<std::uint64_t> out;
  static pc::Frame frame;
  static pc::Clock next_shot;
  static std::vector<std::uint64_t>* shots;
  static bool music_on;
  next_shot = kSecond;
  shots = &out;
  music_on = music;
  backend.on_frame = [](pc::Machine& mm, const pc::Frame*) {
    if (music_on && mm.frame_number() == 1) load_tune();
    if (mm.now() < next_shot || next_shot >= 60 * kSecond) return;
    pc::render_frame(mm, frame);
    shots->push_back(hash_frame(frame));
    next_shot += 2 * kSecond;
  };
  m.set_time_limit(120 * kSecond);
  m.schedule(60 * kSecond, pc::key_word(pc::scan::Space, ' '));
  const int code = pc::run_program(m, intro::intro_main).code;
  out.push_back(std::uint64_t(code));
  out.push_back(hash_speaker(m.speaker_events()));
  out.push_back(m.speaker_events().size());
  Hash screen;
  screen.bytes(m.vga().vram.data(), 4 * 2000);
  out.push_back(screen.h);
  return out;
}

// The frames are the same with the tune: it changes only the sound.
constexpr std::uint64_t kIntroFrames[] = {
    0xe5655421552ac936ull, 0x988f4500c626d5e3ull, 0xe5c0456a7d827a25ull, 0xe30ffb0208c751abull,
    0xe971b4a5a8c0a9c0ull, 0x20ac2da26a76eccbull, 0x19f69e5af79ea1e5ull, 0xd161bd0f637136fcull,
    0x18be4ad493a6d8f0ull, 0xdb709c86015a326dull, 0x131c55be7f426736ull, 0x471b632543fd77a6ull,
    0x6b5c04eff6c85573ull, 0x97cb64ad4b6fdccfull, 0x5b4a1d2a3749e625ull, 0xc49830b75a344f10ull,
    0xe898aae6bc81a2f7ull, 0x886f03ea73ebe6dbull, 0x6b42674a5a6779f9ull, 0x0edf753751bca33full,
    0xcf6544dad5550561ull, 0x8c63843248525217ull, 0xd8b1273a8ba9a400ull, 0xd2d155acfb5078f0ull,
    0x9a5b9f3e1f9cf84aull, 0x1ac1366a41bef7aaull, 0xb90c2766b3f983aaull, 0xc95b75f0071f02acull,
    0x16600916e38373fbull, 0xfdb12811e87e6f3eull,
};

// The intro's table: its frames, then `end` (exit code, speaker hash, speaker
// events, final text screen).
std::vector<std::uint64_t> intro_table(std::initializer_list<std::uint64_t> end) {
  std::vector<std::uint64_t> v(std::begin(kIntroFrames), std::end(kIntroFrames));
  v.insert(v.end(), end);
  return v;
}

TEST(Golden, IntroFramesAndSpeaker) {
  expect_table("intro", intro_table({0, 0xcbf29ce484222325ull, 0, 0xb86f77f75a2992b2ull}), intro_run(false));
}

TEST(Golden, IntroWithTheTune) {
  expect_table("intro_tune", intro_table({0, 0xb0b318826fdb2261ull, 0x64, 0xb86f77f75a2992b2ull}), intro_run(true));
}

// ---- appform along the four roads ------------------------------------------
// The menu, each form filled in and saved under its own name, then quit. The
// text screen is hashed every half second of virtual time, then the files.
struct Road {
  int item;
  int answers;
  const char* abbreviation;
};
constexpr Road kRoads[] = {{1, 19, "ART"}, {2, 20, "COD"}, {3, 19, "BBS"}, {4, 14, "CUR"}};

std::vector<std::uint64_t> appform_run() {
  using namespace forms_test;
  static std::vector<std::uint64_t> screens;
  static pc::Clock next_shot;
  screens.clear();
  next_shot = kSecond / 2;
  Harness h;
  h.backend().on_frame = [](pc::Machine& m) {
    if (m.now() < next_shot) return;
    Hash s;
    const auto& vram = m.vga().vram;
    for (std::size_t i = 0; i < 2000; ++i) s.bytes(&vram[4 * i], 2);
    s.value(m.vga().cursor_row());
    s.value(m.vga().cursor_col());
    // Equal neighbours are kept once: the list shows the screens in order.
    if (screens.empty() || screens.back() != s.h) screens.push_back(s.h);
    next_shot += kSecond / 2;
  };
  h.TypeAt(6 * kSecond);
  const std::uint16_t down = pc::key_word(pc::scan::Down, 0);
  for (const Road& r : kRoads) {
    for (int i = 1; i < r.item; ++i) h.Key(down);
    h.Enter();
    h.TypeAt(h.TypingAt() + kSecond);
    for (int a = 0; a < r.answers; ++a) h.Line("Answer " + std::to_string(r.item) + "." + std::to_string(a));
    h.TypeAt(h.TypingAt() + kSecond);
    h.Type("Y");
    h.TypeAt(h.TypingAt() + kSecond);
    h.Line(r.abbreviation);
    h.TypeAt(h.TypingAt() + 2 * kSecond);
    for (int i = 1; i < r.item; ++i) h.Key(pc::key_word(pc::scan::Up, 0));
  }
  for (int i = 1; i < 5; ++i) h.Key(down);
  h.Enter();
  std::vector<std::uint64_t> out;
  const int code = pc::run_program(h.machine(), appform::AppformMain).code;
  out.push_back(std::uint64_t(code));
  out.push_back(h.machine().now() / (kSecond / 100));
  out.insert(out.end(), screens.begin(), screens.end());
  for (const Road& r : kRoads) {
    Hash f;
    const std::string bytes = ReadBytes(h.dir() / (std::string(r.abbreviation) + ".APP"));
    f.bytes(bytes.data(), bytes.size());
    out.push_back(bytes.size());
    out.push_back(f.h);
  }
  out.push_back(Listing(h.dir()).size());
  out.push_back(hash_speaker(h.machine().speaker_events()));
  return out;
}

TEST(Golden, AppformFourRoads) {
  const std::vector<std::uint64_t> want = {
      0x0000000000000000ull, 0x0000000000000a7eull, 0xb108d4f11435905bull, 0x32e2439f7381081cull,
      0xcc2faf20e58770edull, 0xd1ec23d1315f5cb0ull, 0xffdbab813b535cecull, 0x0aee34f9b9bac78aull,
      0x9916cb16ea4f6bf6ull, 0xcdfc4529f7602ec6ull, 0x7e595c9fba7d0d68ull, 0x32e2439f7381081cull,
      0xca0e46e2a2b415c2ull, 0x41b50e5d99b68f90ull, 0x9a4c919d1c67bd02ull, 0xe4dc06c43220b12eull,
      0xdc6f66616648575bull, 0x6903a247266843e6ull, 0x0c5c4e24e24d5bfbull, 0xfe6071a904a4bc64ull,
      0xed222cc15f33390bull, 0x30ee0e7214c47bb2ull, 0x4b0d3e49433c4731ull, 0x6ea32978c6f02e75ull,
      0xdb5bf5a7a125e9a7ull, 0x4037df16ebe0e239ull, 0xce7fe3dd73202d43ull, 0x585d20c96e98dd64ull,
      0x84716308a8f7cb59ull, 0x04f77457e68d75f9ull, 0x347094fd66d86792ull, 0xc500d892507dd0acull,
      0x9a12d13424689e83ull, 0xe671a4361bcd1717ull, 0xd49b53bc32ddbe60ull, 0x0000000000000306ull,
      0x9bda9034214efdbdull, 0x0000000000000345ull, 0x03d76ecf16e020d1ull, 0x00000000000002dcull,
      0x3f0e879406900258ull, 0x00000000000001f3ull, 0x4d9d8b14c00ff290ull, 0x0000000000000004ull,
      0xcbf29ce484222325ull,
  };
  expect_table("appform", want, appform_run());
}

}  // namespace
