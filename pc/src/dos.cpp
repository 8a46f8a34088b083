// DOS file services on the host's file system (see dos.h).
#include "dos.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "pc/dos_names.h"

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

// After a rename from `a` to `b`: the new name made durable by flushing the
// directories that changed. The DOS error number of a failed flush, or 0.
std::uint16_t flush_renamed(const DosLocation& a, const DosLocation& b) {
  std::uint16_t error = 0;
  fsync_directory(b.dir.get(), error);
  if (!same_directory(a.dir.get(), b.dir.get())) fsync_directory(a.dir.get(), error);
  return error;
}

// Before a rename of `from` over the file `to`: the new file gets what the old
// one allowed, its permission bits and, where the process may set it, its
// group (with another group, the group gets no more than others had), as a
// file written in place would have kept them. Links and directories move as
// they are. Returns 5 where the bits cannot be set and the new file would be
// open to more than the old one, else 0 (the rename reports its own errors).
std::uint16_t keep_access(const DosLocation& from, const DosLocation& to) {
  struct stat old_st, st;
  if (::fstatat(to.dir.get(), to.leaf.c_str(), &old_st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old_st.st_mode)) return 0;
  if (::fstatat(from.dir.get(), from.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
  mode_t want = old_st.st_mode & 0777;
  const Fd fd(::openat(from.dir.get(), from.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (st.st_gid != old_st.st_gid && ::fchown(fd.get(), static_cast<uid_t>(-1), old_st.st_gid) == 0)
      st.st_gid = old_st.st_gid;
    if (st.st_gid != old_st.st_gid) want = (want & 0707) | ((want & 07) << 3);
    if (::fchmod(fd.get(), want) == 0) return 0;
  } else if (st.st_gid != old_st.st_gid) {
    want = (want & 0707) | ((want & 07) << 3);
  }
  // A file system without modes, or a file we may not open: the rename goes
  // ahead where it opens nothing up.
  return (st.st_mode & 0777 & ~want) != 0 ? 5 : 0;
}

// Finds where a DOS name lies: its steps (see parse_dos_name) are walked one
// directory at a time from the DOS directory, each opened without following
// a symbolic link, and ".." goes back to the directory the walk came from.
// So the result is always a directory inside the DOS directory, whatever
// the name or the links below it. With `directory`, every step is walked and
// the leaf stays empty. Returns 0 or the DOS error number.
std::uint16_t locate(const std::string& dos_dir, const char* name, std::size_t len, bool directory,
                     DosLocation& out) {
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

}  // namespace

Dos::Dos() { files_.fill(-1); }

Dos::~Dos() { close_all_files(); }

int* Dos::file(std::uint16_t handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kMaxFiles) return nullptr;
  int* fd = &files_[handle - kFirstHandle];
  return *fd >= 0 ? fd : nullptr;
}

int* Dos::free_slot() {
  auto slot = std::find(files_.begin(), files_.end(), -1);
  return slot == files_.end() ? nullptr : &*slot;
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

// Create (AH=3Ch, replacing) or create new (AH=5Bh, error 80 when the name
// exists, whatever it is).
DosResult Dos::create(const char* name, std::size_t len, bool must_be_new) {
  DosLocation at;
  if (std::uint16_t e = locate(dos_dir_, name, len, false, at)) return {0, e};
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
DosResult Dos::create_unique(const char* dir, std::size_t len, std::string& full) {
  DosLocation at;
  if (std::uint16_t e = locate(dos_dir_, dir, len, true, at)) return {0, e};
  int* slot = free_slot();
  if (!slot) return {0, 4};
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint32_t r = std::uint32_t(unique_names_());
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
  DosLocation at;
  if (std::uint16_t e = locate(dos_dir_, name, len, false, at)) return {0, e};
  if (read_only_at(at)) return {0, 5};
  // A symbolic link is removed itself, never what it points to.
  if (::unlinkat(at.dir.get(), at.leaf.c_str(), 0) != 0) {
    int e = errno;
    if (e == ENOENT) return {0, 2};  // the directory was found
    return {0, map_errno(e)};
  }
  return {0, 0};
}

DosResult Dos::rename(const char* from, std::size_t from_len, const char* to, std::size_t to_len) {
  DosLocation a, b;
  if (std::uint16_t e = locate(dos_dir_, from, from_len, false, a)) return {0, e};
  if (std::uint16_t e = locate(dos_dir_, to, to_len, false, b)) return {0, e};
  if (read_only_at(b)) return {0, 5};  // replaces the target, unless it is read-only
  if (std::uint16_t e = keep_access(a, b)) return {0, e};
  if (::renameat(a.dir.get(), a.leaf.c_str(), b.dir.get(), b.leaf.c_str()) != 0) {
    int e = errno;
    if (e == ENOENT) return {0, std::uint16_t(exists_at(a) ? 3 : 2)};
    return {0, map_errno(e)};
  }
  return {0, flush_renamed(a, b)};
}

DosResult Dos::rename_new(const char* from, std::size_t from_len, const char* to, std::size_t to_len) {
  DosLocation a, b;
  if (std::uint16_t e = locate(dos_dir_, from, from_len, false, a)) return {0, e};
  if (std::uint16_t e = locate(dos_dir_, to, to_len, false, b)) return {0, e};
  // One step that fails on an existing target, so two processes never both
  // take a name; a hard link and an unlink where the file system has no
  // such rename (the link fails just as well on an existing name).
  int r = -1;
  errno = ENOSYS;
#ifdef RENAME_NOREPLACE  // a C library without it (the page's) has only the link
  r = ::renameat2(a.dir.get(), a.leaf.c_str(), b.dir.get(), b.leaf.c_str(), RENAME_NOREPLACE);
#endif
  if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
    r = ::linkat(a.dir.get(), a.leaf.c_str(), b.dir.get(), b.leaf.c_str(), 0);
    if (r == 0) ::unlinkat(a.dir.get(), a.leaf.c_str(), 0);
  }
  if (r != 0) {
    int e = errno;
    if (e == EEXIST) return {0, 5};
    if (e == ENOENT) return {0, std::uint16_t(exists_at(a) ? 3 : 2)};
    return {0, map_errno(e)};
  }
  return {0, flush_renamed(a, b)};
}

}  // namespace pc
