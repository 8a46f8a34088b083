// Input files read whole, regular files only (see input_file.h).
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace record {

bool read_whole_file(const std::string& path, std::size_t limit, std::string& out, std::string& error) {
  // O_NONBLOCK: opening a FIFO with no writer would wait for one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    error = path + ": cannot be read: " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = path + (S_ISDIR(st.st_mode) ? ": is a directory" : ": not a regular file (a device or a pipe)");
    ok = false;
  } else if (std::uint64_t(st.st_size) > limit) {
    error = path + ": larger than " + std::to_string(limit) + " bytes";
    ok = false;
  }
  out.clear();
  if (ok) out.reserve(std::size_t(st.st_size));
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = path + ": read error: " + std::strerror(errno);
      ok = false;
      break;
    }
    out.append(buf, std::size_t(n));
    // The file may grow while it is read.
    if (out.size() > limit) {
      error = path + ": larger than " + std::to_string(limit) + " bytes";
      ok = false;
    }
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

}  // namespace record
