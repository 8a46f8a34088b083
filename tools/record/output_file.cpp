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
#include <random>

#include "pc/host_signals.h"

namespace record {
namespace {

// Scratch files for the signal handler: fixed storage, written before the
// slot is marked in use, read only by async-signal-safe code (unlinkat).
constexpr int kSlots = 64;
constexpr std::size_t kNameMax = 256;
struct Slot {
  int dir_fd;
  char name[kNameMax];
};
Slot g_slots[kSlots];
std::atomic<bool> g_in_use[kSlots];
std::mutex g_slot_mutex;

int take_slot(int dir_fd, const std::string& name) {
  if (name.size() >= kNameMax) return -1;
  std::lock_guard<std::mutex> lock(g_slot_mutex);
  for (int i = 0; i < kSlots; ++i) {
    if (!g_in_use[i].load()) {
      g_slots[i].dir_fd = dir_fd;
      std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
      g_in_use[i].store(true);
      return i;
    }
  }
  return -1;
}

void free_slot(int slot) {
  if (slot >= 0) g_in_use[slot].store(false);
}

// Inside a signal handler: only async-signal-safe calls.
void remove_all_scratch_files() {
  for (int i = 0; i < kSlots; ++i)
    if (g_in_use[i].load()) unlinkat(g_slots[i].dir_fd, g_slots[i].name, 0);
}

mode_t new_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return mode_t(0666 & ~mask);
  }();
  return mode;
}

std::string random_suffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  std::string s(6, 'X');
  for (char& c : s) c = kChars[random() % (sizeof kChars - 1)];
  return s;
}

}  // namespace

OutputFile::~OutputFile() {
  if (!committed_) discard();
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

std::string OutputFile::failure(int errnum) const { return "cannot write " + path_ + ": " + std::strerror(errnum); }

bool OutputFile::open(std::string& error) {
  const std::filesystem::path target(path_);
  if (path_.empty() || !target.has_filename()) {
    error = "not a file name: \"" + path_ + "\"";
    return false;
  }
  name_ = target.filename().string();
  const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (dir_fd_ < 0 || ::fstat(dir_fd_, &st) != 0) {
    error = failure(errno);
    return false;
  }
  dir_dev_ = st.st_dev;
  dir_ino_ = st.st_ino;
  // A file it replaces gives its permissions and group; when the group
  // cannot be kept, neither are the group's permissions.
  mode_t mode = new_file_mode();
  gid_t group = gid_t(-1);
  if (::fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 0777;
    group = st.st_gid;
  }
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    scratch_name_ = "." + name_ + "." + random_suffix();
    fd = ::openat(dir_fd_, scratch_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = failure(errno);
    scratch_name_.clear();
    return false;
  }
  fd_ = fd;
  slot_ = take_slot(dir_fd_, scratch_name_);
  if (group != gid_t(-1) && ::fchown(fd, uid_t(-1), group) != 0) mode &= ~mode_t(0070);
  ::fchmod(fd, mode);
  return true;
}

std::FILE* OutputFile::stream(std::string& error) {
  std::FILE* f = fdopen(fd_, "wb");
  if (f == nullptr) {
    error = failure(errno);
    return nullptr;
  }
  release_fd();
  return f;
}

bool OutputFile::commit(std::string& error) {
  if (fd_ >= 0) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
      error = failure(errno);
      discard();
      return false;
    }
  }
  // The directory must still stand under its name: one moved or replaced
  // during the run gets no output, and keeps no scratch file.
  const std::filesystem::path target(path_);
  const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || st.st_dev != dir_dev_ || st.st_ino != dir_ino_) {
    error = "cannot write " + path_ + ": its directory was moved or replaced during the run";
    discard();
    return false;
  }
  // Whatever came to stand under the name since the check before the run:
  // only a plain file is replaced.
  if (::fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    error = "cannot write " + path_ + ": not a regular file";
    discard();
    return false;
  }
  if (::renameat(dir_fd_, scratch_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
    error = failure(errno);
    discard();
    return false;
  }
  committed_ = true;
  free_slot(slot_);
  slot_ = -1;
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!scratch_name_.empty() && dir_fd_ >= 0) ::unlinkat(dir_fd_, scratch_name_.c_str(), 0);
  scratch_name_.clear();
  free_slot(slot_);
  slot_ = -1;
}

bool write_whole(const std::string& path, const std::function<int(int fd)>& write, std::string& error) {
  OutputFile out(path);
  if (!out.open(error)) return false;
  if (const int err = write(out.fd()); err != 0) {
    error = err > 0 ? out.failure(err) : "cannot write " + path;
    return false;
  }
  return out.commit(error);
}

namespace {

// What makes two names one file: its device and inode when it exists, else
// its resolved path.
std::string identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return "id " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return "path " + (ec ? path : resolved.string());
}

// Whether `path` is a name the frames take: frame_NNNNNN.png.
bool frame_name(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.size() != 16 || name.rfind("frame_", 0) != 0 || name.compare(12, 4, ".png") != 0) return false;
  for (std::size_t i = 6; i < 12; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::string parent_of(const std::string& path) {
  const std::filesystem::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : ".";
}

}  // namespace

std::string same_file_clash(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                            const std::string& frames_dir) {
  struct Known {
    const NamedFile* file;
    bool input;
    std::string id;
  };
  std::vector<Known> seen;
  for (const NamedFile& f : inputs) seen.push_back({&f, true, identity(f.path)});
  const std::string frames = frames_dir.empty() ? "" : identity(frames_dir);
  auto says = [](const NamedFile& f) { return f.option + " " + f.path; };
  for (const Known& k : seen) {
    if (!frames.empty() && frame_name(k.file->path) && identity(parent_of(k.file->path)) == frames)
      return says(*k.file) + " (an input) is where --frames " + frames_dir + " writes a frame: nothing is run";
  }
  for (const NamedFile& out : outputs) {
    const std::string id = identity(out.path);
    for (const Known& k : seen) {
      if (k.id != id) continue;
      if (k.input) return says(out) + " would replace the input " + says(*k.file) + ": nothing is run";
      return says(*k.file) + " and " + says(out) + " name one file: nothing is run";
    }
    if (!frames.empty() && frame_name(out.path) && identity(parent_of(out.path)) == frames)
      return says(out) + " is where --frames " + frames_dir + " writes a frame: nothing is run";
    seen.push_back({&out, false, id});
  }
  return {};
}

bool take_ending_signals(std::string& error) {
  pc::host_signals::Hooks hooks;
  hooks.give_back = remove_all_scratch_files;
  // A signal ignored when the run starts (nohup, a script's background job)
  // stays ignored: such a recording is meant to outlive it.
  hooks.keep_ignored = true;
  return pc::host_signals::install(hooks, &error);
}

int ending_signal() {
  if (!pc::host_signals::installed()) return 0;
  if (const int sig = pc::host_signals::take_end(); sig != 0) return sig;
  return pc::host_signals::take_interrupt() ? SIGINT : 0;
}

void end_by_signal(int sig) {
  remove_all_scratch_files();
  pc::host_signals::uninstall();
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace record
