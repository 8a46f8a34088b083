// Outputs written beside their final name and renamed over it when complete (see output_file.h).
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace record {
namespace {

// Scratch paths for the signal handler: fixed storage, written before the
// slot is marked in use, read only by async-signal-safe code.
constexpr int kSlots = 64;
constexpr std::size_t kPathMax = 4096;
char g_paths[kSlots][kPathMax];
std::atomic<bool> g_in_use[kSlots];
std::mutex g_slot_mutex;

int take_slot(const std::string& path) {
  if (path.size() >= kPathMax) return -1;
  std::lock_guard<std::mutex> lock(g_slot_mutex);
  for (int i = 0; i < kSlots; ++i) {
    if (!g_in_use[i].load()) {
      std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
      g_in_use[i].store(true);
      return i;
    }
  }
  return -1;
}

void free_slot(int slot) {
  if (slot >= 0) g_in_use[slot].store(false);
}

extern "C" void on_fatal_signal(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (g_in_use[i].load()) unlink(g_paths[i]);
  std::signal(sig, SIG_DFL);
  raise(sig);
}

mode_t new_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return mode_t(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

bool OutputFile::open(std::string& error) {
  const std::filesystem::path target(path_);
  if (path_.empty() || !target.has_filename()) {
    error = "not a file name: \"" + path_ + "\"";
    return false;
  }
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  std::string pattern = (target.parent_path() / name).string();
  const mode_t mode = new_file_mode();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  fchmod(fd, mode);
  fd_ = fd;
  scratch_ = pattern;
  slot_ = take_slot(scratch_);
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (fd_ >= 0) {
    if (close(fd_) != 0) {
      error = "cannot write " + path_ + ": " + std::strerror(errno);
      fd_ = -1;
      discard();
      return false;
    }
    fd_ = -1;
  }
  // Whatever came to stand under the name since the check before the run:
  // only a plain file is replaced.
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = "cannot write " + path_ + ": not a regular file";
    discard();
    return false;
  }
  if (std::rename(scratch_.c_str(), path_.c_str()) != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    discard();
    return false;
  }
  committed_ = true;
  free_slot(slot_);
  slot_ = -1;
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!scratch_.empty()) unlink(scratch_.c_str());
  scratch_.clear();
  free_slot(slot_);
  slot_ = -1;
}

void remove_scratch_files_on_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace record
