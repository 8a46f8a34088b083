// Runs appform's forms on a headless machine with typed keys, in a scratch
// DOS directory, and reads back the screen and the files they leave.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "appform/console.h"
#include "appform/forms.h"
#include "pc/machine.h"

namespace forms_test {

namespace fs = std::filesystem;

inline constexpr pc::Clock kMs = pc::kPitHz / 1000;  // about one millisecond

inline std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Golden(const char* name) { return ReadBytes(fs::path(TEST_DATA_DIR) / name); }

inline std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

inline appform::ShortString Bytes(std::string_view s) {
  appform::ShortString out;
  for (char c : s) out.append(static_cast<std::uint8_t>(c));
  return out;
}

inline std::string Text(const appform::ShortString& s) {
  return std::string(reinterpret_cast<const char*>(s.chars), s.length);
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "kelvast-forms-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    path = templ;
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(path, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// What a run left on the machine: its exit code and the text screen.
struct Outcome {
  int exit_code = -1;  // -2: still running at the time limit
  std::array<std::uint8_t, 2000> chars{};
  std::array<std::uint8_t, 2000> attrs{};

  std::string Row(int y) const {  // 1-based, 80 characters
    return std::string(reinterpret_cast<const char*>(&chars[static_cast<std::size_t>(y - 1) * 80]), 80);
  }
  std::string Screen() const { return std::string(reinterpret_cast<const char*>(chars.data()), 2000); }
};

// A backend that shows nothing and calls `on_frame` (when set) at every retrace.
class FrameHook : public pc::Backend {
 public:
  void (*on_frame)(pc::Machine&) = nullptr;
  void frame(pc::Machine& m) override {
    if (on_frame != nullptr) on_frame(m);
  }
};

class Harness {
 public:
  Harness() : machine_(&backend_) {
    machine_.set_dos_directory(dir_.path.string());
    machine_.set_time_limit(600 * static_cast<pc::Clock>(pc::kPitHz));
  }

  pc::Machine& machine() { return machine_; }
  FrameHook& backend() { return backend_; }
  const fs::path& dir() const { return dir_.path; }

  // Keys arrive one millisecond apart from `typing_at_` on.
  void Key(std::uint16_t word) {
    machine_.schedule(typing_at_, word);
    typing_at_ += kMs;
  }
  void Type(std::string_view bytes) {
    for (char c : bytes) Key(pc::key_word(0x1E, static_cast<std::uint8_t>(c)));
  }
  void Enter() { Key(pc::key_word(pc::scan::Enter, 13)); }
  void Line(std::string_view bytes) {
    Type(bytes);
    Enter();
  }
  void TypeAt(pc::Clock t) { typing_at_ = t; }
  pc::Clock TypingAt() const { return typing_at_; }

  // Runs `body` with the console started, to its end or to the program's end.
  Outcome Run(void (*body)()) {
    body_ = body;
    Outcome o;
    const pc::ProgramEnd end = pc::run_program(machine_, [](pc::Machine& m) {
      appform::StartConsole(m);
      body_();
      return 0;
    });
    o.exit_code = end.how == pc::ProgramEnd::How::TimeLimit ? -2 : end.code;
    Capture(o);
    return o;
  }

  // As Run, but in a child process without root's right to ignore file
  // permissions (it runs as "nobody" when the tests run as root).
  Outcome RunUnprivileged(void (*body)()) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
      Outcome o = Run(body);
      const auto* p = reinterpret_cast<const char*>(&o);
      std::size_t left = sizeof o;
      while (left > 0) {
        const ssize_t n = write(fds[1], p, left);
        if (n <= 0) _exit(91);
        p += n;
        left -= static_cast<std::size_t>(n);
      }
      _exit(0);
    }
    close(fds[1]);
    Outcome o;
    auto* p = reinterpret_cast<char*>(&o);
    std::size_t got = 0;
    while (got < sizeof o) {
      const ssize_t n = read(fds[0], p + got, sizeof o - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof o) o.exit_code = -1000 - (WIFEXITED(status) ? WEXITSTATUS(status) : 0);
    return o;
  }

  // Hands the scratch directory (and what is in it) to the user the
  // unprivileged run works as.
  void GiveAwayDirectory() {
    if (geteuid() != 0) return;
    if (chown(dir_.path.c_str(), 65534, 65534) != 0) std::abort();
    for (const auto& e : fs::directory_iterator(dir_.path)) {
      if (chown(e.path().c_str(), 65534, 65534) != 0) std::abort();
    }
  }

  void Capture(Outcome& o) {
    const auto& vram = machine_.vga().vram;
    for (std::size_t i = 0; i < 2000; ++i) {
      o.chars[i] = vram[4 * i];
      o.attrs[i] = vram[4 * i + 1];
    }
  }

 private:
  static inline void (*body_)() = nullptr;
  TempDir dir_;
  FrameHook backend_;
  pc::Machine machine_;
  pc::Clock typing_at_ = 0;
};

}  // namespace forms_test
