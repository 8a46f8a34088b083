#include "watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace record {

PartsWatcher::~PartsWatcher() {
  if (fd_ >= 0) ::close(fd_);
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
    std::filesystem::path parent = std::filesystem::path(*f).parent_path();
    if (parent.empty()) parent = std::filesystem::path(".");
    const std::string dir = parent.string();
    const int wd = inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
    if (wd < 0) {
      error = "cannot watch ";
      error.append(dir).append(": ").append(std::strerror(errno));
      return false;
    }
    watches_.push_back(wd);
  }
  return true;
}

PartsWatcher::Change PartsWatcher::poll(const std::function<void(const std::string&)>& report) {
  if (fd_ < 0) return Change::None;
  bool touched[3] = {false, false, false};  // script, tune, picture
  const std::string* const names[3] = {&files_.script, &files_.tune, &files_.picture};
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0) {
        const std::string name = e->name;
        for (int i = 0; i < 3; ++i)
          if (!names[i]->empty() && std::filesystem::path(*names[i]).filename() == name) touched[i] = true;
      }
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
  // Each part on its own: a bad file keeps its last good version and does
  // not hold back a good one saved at the same time.
  using Loader = bool (*)(const std::string&, std::vector<std::uint8_t>&, std::string&);
  const Loader loaders[3] = {load_script_file, load_tune_file, load_picture_file};
  std::optional<std::vector<std::uint8_t>>* const parts[3] = {&current_.script, &current_.tune, &current_.picture};
  bool changed[3] = {false, false, false};
  for (int i = 0; i < 3; ++i) {
    if (!touched[i]) continue;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!loaders[i](*names[i], bytes, error)) {
      error.append(" (the last good version keeps running)");
      report(error);
      continue;
    }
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
