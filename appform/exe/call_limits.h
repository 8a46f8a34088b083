// The limits of a board that appform keeps itself, for services without
// systemd's (inetd, systemd-socket-activate): calls at once, and how much the
// shared DOS directory holds.
#pragma once

#include <cstdint>
#include <string>

namespace appform_exe {

// One of `max` call slots, held for the life of the object: the lock files
// call-1.lock ... call-MAX.lock in a runtime directory, each locked (flock)
// by the call that holds it, so a call that ends in any way frees its slot.
class CallSlot {
 public:
  enum class Result : std::uint8_t { Taken, Busy, Error };
  // `error` says what is wrong with `dir` (Result::Error).
  Result take(const std::string& dir, long max, std::string& error);
  ~CallSlot();
  CallSlot() = default;
  CallSlot(const CallSlot&) = delete;
  CallSlot& operator=(const CallSlot&) = delete;

 private:
  int fd_ = -1;
};

// True when the DOS directory holds `max_files` regular files or
// `max_bytes` bytes in them (or more); false and `error` set when it cannot
// be read.
bool DirectoryFull(const std::string& dir, long max_files, long max_bytes, std::string& error);

// True when `a` and `b` name the same directory.
bool SameDirectory(const std::string& a, const std::string& b);

// Tells a caller who is not taken one line, then ends the connection
// gently: no more output, a short while for what the caller still sends
// (so the line is not lost to a reset), then closed.
void RefuseCall(int in_fd, int out_fd, const char* line);

}  // namespace appform_exe
