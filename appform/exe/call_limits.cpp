// Calls at once counted with lock files, the DOS directory's fill, and the
// one line for a caller who is not taken.
#include "call_limits.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace appform_exe {

// Tries the slots from 1 upwards and keeps the first one not locked: with max 3 and slots 1 and 2
// held, it takes call-3.lock; with all three held it returns Busy. A max of 0 also gives Busy, so
// "no count" must be settled before calling.
CallSlot::Result CallSlot::take(const std::string& dir, long max, std::string& error) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "not a directory";
    return Result::Error;
  }
  for (long k = 1; k <= max; ++k) {
    const std::string path = dir + "/call-" + std::to_string(k) + ".lock";
    // A lock file is made on first use and stays afterwards: deleting a held one would let another
    // call lock a new file of the same name. O_CLOEXEC matters because a program started by this
    // call would otherwise inherit the lock and keep the slot.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
      error = "call-" + std::to_string(k) + ".lock: " + std::strerror(errno);
      return Result::Error;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return Result::Taken;
    }
    // Saved first, since close may change errno.
    const int e = errno;
    ::close(fd);
    if (e != EWOULDBLOCK && e != EINTR) {
      error = "call-" + std::to_string(k) + ".lock: " + std::strerror(e);
      return Result::Error;
    }
  }
  return Result::Busy;
}

CallSlot::~CallSlot() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

// False means either "not full" or "cannot be read"; `error` is cleared first so that the caller
// can tell them apart.
bool DirectoryFull(const std::string& dir, long max_files, long max_bytes, std::string& error) {
  error.clear();
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On success the stream owns dfd and closedir closes it; only when fdopendir fails must it be
  // closed here.
  DIR* d = dfd >= 0 ? ::fdopendir(dfd) : nullptr;
  if (d == nullptr) {
    error = std::strerror(errno);
    if (dfd >= 0) ::close(dfd);
    return false;
  }
  long files = 0;
  long bytes = 0;
  bool full = false;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    ++files;
    bytes += st.st_size;
    // Reaching a limit counts as full: with max_files 1000, 999 files pass and the 1000th does
    // not. Counting stops there.
    if (files >= max_files || bytes >= max_bytes) {
      full = true;
      break;
    }
  }
  ::closedir(d);
  return full;
}

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // Inode numbers repeat across file systems, so the device must match too. Different spellings or
  // a symbolic link to one directory compare equal.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void RefuseCall(int in_fd, int out_fd, const char* line) {
  using Clock = std::chrono::steady_clock;
  std::size_t left = std::strlen(line);
  // One deadline serves both loops: if the line takes 1.5 seconds to go out, about half a second
  // is left for draining.
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (left > 0 && Clock::now() < deadline) {
    const ssize_t n = ::write(out_fd, line, left);
    if (n > 0) {
      line += n;
      left -= std::size_t(n);
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p{out_fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else if (n < 0 && errno != EINTR) {
      return;  // hung up already
    }
  }
  ::shutdown(out_fd, SHUT_WR);  // fails harmlessly on a pipe
  // What the caller sends meanwhile (its telnet options) is read and
  // dropped for a moment, so closing resets nothing the line still needs.
  char sink[4096];
  std::size_t drained = 0;
  // The 64 KiB cap, 16 full buffers, ends the drain early for a caller who keeps sending; 200 ms
  // of silence or end of input ends it too.
  while (drained < 64 * 1024 && Clock::now() < deadline) {
    struct pollfd p{in_fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) break;
    const ssize_t n = ::read(in_fd, sink, sizeof sink);
    if (n <= 0) break;
    drained += std::size_t(n);
  }
}

}  // namespace appform_exe
