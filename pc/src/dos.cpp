// DOS file services on the host's file system (see dos.h).
#include "dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pc/cp437.h"

namespace pc {
namespace {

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

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The DOS read-only attribute of a host file: no write permission at all, or
// none for us. Root may write anyway; DOS still refuses such a file.
bool read_only_file(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::access(path.c_str(), W_OK) != 0 && errno == EACCES;
}

std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void fsync_directory(const std::string& dir, std::uint16_t& error) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error == 0) error = map_errno(errno);
    return;
  }
  if (::fsync(fd) != 0 && errno != EINVAL && error == 0) error = map_errno(errno);
  ::close(fd);
}

}  // namespace

Dos::Dos() { files_.fill(-1); }

Dos::~Dos() { close_all_files(); }

// A DOS name to a host path: code page 437 to UTF-8, '\' to '/', the drive
// root is the DOS directory. Returns false for a name DOS would refuse.
bool Dos::host_path(const char* name, std::size_t len, std::string& out) const {
  std::string path;
  std::size_t i = 0;
  std::size_t end = 0;
  while (end < len && name[end] != 0) ++end;  // ASCIZ: the name ends at a NUL
  if (end >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) i = 2;
  while (i < end && (name[i] == '\\' || name[i] == '/')) ++i;
  if (i >= end) return false;
  for (; i < end; ++i) {
    auto b = static_cast<std::uint8_t>(name[i]);
    if (b < 0x20 || b == '*' || b == '?') return false;
    if (b == '\\' || b == '/') {
      path += '/';
    } else if (b < 0x80) {
      path += char(b);
    } else {
      char buf[4];
      std::size_t n = cp437_to_utf8(b, buf);
      path.append(buf, n);
    }
  }
  out = dos_dir_.empty() ? path : dos_dir_ + "/" + path;
  return true;
}

int* Dos::file(std::uint16_t handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kMaxFiles) return nullptr;
  int* fd = &files_[handle - kFirstHandle];
  return *fd >= 0 ? fd : nullptr;
}

void Dos::close_all_files() {
  for (int& fd : files_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void Dos::set_directory(std::string host_path) {
  while (host_path.size() > 1 && host_path.back() == '/') host_path.pop_back();
  dos_dir_ = std::move(host_path);
}

DosResult Dos::create(const char* name, std::size_t len, bool must_be_new) {
  std::string path;
  if (!name || !host_path(name, len, path)) return {0, 3};
  auto slot = std::find(files_.begin(), files_.end(), -1);
  if (slot == files_.end()) return {0, 4};
  if (must_be_new && exists(path)) return {0, 80};
  if (read_only_file(path)) return {0, 5};
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (must_be_new ? O_EXCL : O_TRUNC);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {0, must_be_new && errno == EEXIST ? std::uint16_t(80) : map_errno(errno)};
  *slot = fd;
  return {std::uint16_t(kFirstHandle + (slot - files_.begin())), 0};
}

DosResult Dos::write(std::uint16_t handle, const std::uint8_t* data, std::size_t n) {
  int* fd = file(handle);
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

DosResult Dos::commit(std::uint16_t handle) {
  int* fd = file(handle);
  if (!fd) return {0, 6};
  if (::fsync(*fd) != 0 && errno != EINVAL) return {0, map_errno(errno)};
  return {0, 0};
}

DosResult Dos::close(std::uint16_t handle) {
  int* fd = file(handle);
  if (!fd) return {0, 6};
  int r = ::close(*fd);
  *fd = -1;
  if (r != 0 && errno != EINTR) return {0, map_errno(errno)};
  return {0, 0};
}

DosResult Dos::remove(const char* name, std::size_t len) {
  std::string path;
  if (!name || !host_path(name, len, path)) return {0, 3};
  if (read_only_file(path)) return {0, 5};
  if (::unlink(path.c_str()) != 0) {
    int e = errno;
    if (e == ENOENT) return {0, std::uint16_t(exists(parent_of(path)) ? 2 : 3)};
    return {0, map_errno(e)};
  }
  return {0, 0};
}

DosResult Dos::rename(const char* from, std::size_t from_len, const char* to, std::size_t to_len) {
  std::string a, b;
  if (!from || !to || !host_path(from, from_len, a) || !host_path(to, to_len, b)) return {0, 3};
  if (read_only_file(b)) return {0, 5};  // replaces the target, unless it is read-only
  if (::rename(a.c_str(), b.c_str()) != 0) {
    int e = errno;
    if (e == ENOENT) {
      if (!exists(a)) return {0, std::uint16_t(exists(parent_of(a)) ? 2 : 3)};
      return {0, 3};
    }
    return {0, map_errno(e)};
  }
  // Make the new name durable: flush the directories that changed.
  std::uint16_t error = 0;
  fsync_directory(parent_of(b), error);
  if (parent_of(a) != parent_of(b)) fsync_directory(parent_of(a), error);
  return {0, error};
}

}  // namespace pc
