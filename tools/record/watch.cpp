#include "watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace record {

namespace {

bool same_bytes(const std::optional<std::vector<std::uint8_t>>& a, const std::optional<std::vector<std::uint8_t>>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

}  // namespace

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
  bool touched = false;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0) {
        const std::string name = e->name;
        for (const std::string* f : {&files_.script, &files_.tune, &files_.picture})
          if (!f->empty() && std::filesystem::path(*f).filename() == name) touched = true;
      }
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
  if (!touched) return Change::None;
  intro::ReplacedParts next;
  std::string error;
  if (!load_intro_parts(files_, next, error)) {
    error.append(" (the last good version keeps running)");
    report(error);
    return Change::None;
  }
  const bool others_same = same_bytes(next.tune, current_.tune) && same_bytes(next.picture, current_.picture);
  const bool script_same = same_bytes(next.script, current_.script);
  if (others_same && script_same) return Change::None;
  current_ = std::move(next);
  intro::replace_parts(current_);
  return others_same ? Change::Script : Change::Restart;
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
