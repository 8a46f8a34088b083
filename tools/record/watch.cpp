#include "watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace record {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDirEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  const fs::path a = fs::absolute(path, ec);
  return (ec ? fs::path(path) : a).lexically_normal().string();
}

std::string parent_of(const std::string& path) { return fs::path(path).parent_path().string(); }

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The paths that make up a part's file: its own and, where links lead
// elsewhere (the file or a directory on its way), where they lead.
std::vector<std::string> part_paths(const std::string& file) {
  std::vector<std::string> paths{absolute_path(file)};
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(paths[0], ec);
  if (!ec && resolved.string() != paths[0]) paths.push_back(resolved.string());
  return paths;
}

// Whether `inner` lies under the directory `outer`.
bool under(const std::string& inner, const std::string& outer) {
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

}  // namespace

PartsWatcher::~PartsWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

bool PartsWatcher::watch_dir(const std::string& dir) {
  const int wd = inotify_add_watch(fd_, dir.c_str(), kDirEvents);
  if (wd < 0) return false;
  std::vector<std::string>& names = dirs_[wd];
  if (std::find(names.begin(), names.end(), dir) == names.end()) names.push_back(dir);
  return true;
}

void PartsWatcher::sync_watches() {
  for (const std::string* f : {&files_.script, &files_.tune, &files_.picture}) {
    if (f->empty()) continue;
    for (const std::string& p : part_paths(*f)) {
      std::string dir = parent_of(p);
      while (!is_dir(dir) && parent_of(dir) != dir) dir = parent_of(dir);
      watch_dir(dir);
    }
  }
}

bool PartsWatcher::open(const IntroPartFiles& files, std::string& error) {
  files_ = files;
  if (!load_intro_parts(files_, current_, error)) return false;
  intro::replace_parts(current_);
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot watch files: ";
    error.append(std::strerror(errno));
    return false;
  }
  for (const std::string* f : {&files_.script, &files_.tune, &files_.picture}) {
    if (f->empty()) continue;
    const std::string dir = parent_of(absolute_path(*f));
    if (!watch_dir(dir)) {
      error = "cannot watch ";
      error.append(dir).append(": ").append(std::strerror(errno));
      return false;
    }
  }
  sync_watches();
  return true;
}

void PartsWatcher::say_once(int i, const std::string& what, const std::function<void(const std::string&)>& report) {
  if (said_[i] == what) return;
  said_[i] = what;
  report(what);
}

PartsWatcher::Change PartsWatcher::poll(const std::function<void(const std::string&)>& report) {
  if (fd_ < 0) return Change::None;
  const std::string* const names[3] = {&files_.script, &files_.tune, &files_.picture};
  std::vector<std::string> paths[3];
  for (int i = 0; i < 3; ++i)
    if (!names[i]->empty()) paths[i] = part_paths(*names[i]);
  Touched touched[3];
  bool any = false;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += ssize_t(sizeof(inotify_event) + e->len);
      any = true;
      if (e->mask & IN_Q_OVERFLOW) {
        for (Touched& t : touched) t.written = t.paths = true;
        continue;
      }
      const auto dir = dirs_.find(e->wd);
      if (dir == dirs_.end()) continue;
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The directory went (or moved, and its watch with it): the parts
        // under it are looked for again where they were.
        for (int i = 0; i < 3; ++i)
          for (const std::string& p : paths[i])
            for (const std::string& d : dir->second) touched[i].paths = touched[i].paths || under(p, d);
        if (e->mask & IN_MOVE_SELF) inotify_rm_watch(fd_, e->wd);
        dirs_.erase(dir);
        continue;
      }
      if (e->len == 0) continue;
      for (const std::string& d : dir->second) {
        const std::string full = (fs::path(d) / e->name).string();
        for (int i = 0; i < 3; ++i) {
          for (const std::string& p : paths[i]) {
            Touched& t = touched[i];
            if (under(p, full)) {
              t.paths = true;  // a directory on the way came or went
            } else if (p == full && (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))) {
              t.written = true;
            } else if (p == full && (e->mask & IN_CREATE)) {
              // A link or a FIFO is whole when made; a new regular file is
              // read when it is closed, not while it is being written.
              struct stat st {};
              t.written = t.written || (::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
            } else if (p == full && (e->mask & (IN_DELETE | IN_MOVED_FROM))) {
              t.gone = true;
            }
          }
        }
      }
    }
  }
  if (!any) return Change::None;
  sync_watches();

  // Each part on its own: a bad file keeps its last good version and does
  // not hold back a good one saved at the same time.
  using Loader = bool (*)(const std::string&, std::vector<std::uint8_t>&, std::string&);
  const Loader loaders[3] = {load_script_file, load_tune_file, load_picture_file};
  std::optional<std::vector<std::uint8_t>>* const parts[3] = {&current_.script, &current_.tune, &current_.picture};
  bool changed[3] = {false, false, false};
  for (int i = 0; i < 3; ++i) {
    if (names[i]->empty()) continue;
    Touched& t = touched[i];
    const std::string& name = *names[i];
    if (t.paths || t.gone) {
      const std::string dir = parent_of(absolute_path(name));
      if (!is_dir(dir)) {
        say_once(i, "the directory " + dir + " of " + name +
                        " was removed (the last good version keeps running; " + name + " is read when it is back)",
                 report);
        continue;
      }
      if (!exists(name)) {
        // Said once: a directory made again without the file says nothing more.
        if (said_[i].empty())
          say_once(i, name + " was removed (the last good version keeps running; it is read when it is back)", report);
        continue;
      }
      // Back (its directory made again, or a link now leads to it).
      t.written = t.written || t.paths;
    }
    if (!t.written) continue;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!loaders[i](name, bytes, error)) {
      said_[i].clear();
      report(error + " (the last good version keeps running)");
      continue;
    }
    said_[i].clear();
    if (*parts[i] && **parts[i] == bytes) continue;
    *parts[i] = std::move(bytes);
    changed[i] = true;
  }
  if (!changed[0] && !changed[1] && !changed[2]) return Change::None;
  intro::replace_parts(current_);
  return changed[1] || changed[2] ? Change::Restart : Change::Script;
}

void FrameHookBackend::frame(pc::Machine& m) {
  inner_.frame(m);
  if (on_frame) on_frame(m);
}

void FrameHookBackend::wait(pc::Machine& m, pc::Clock until) {
  if (!paced_) {
    inner_.wait(m, until);
    return;
  }
  std::this_thread::sleep_until(m.wall_time_of(until));
}

}  // namespace record
