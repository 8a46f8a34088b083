// An output written beside its final name and renamed over it only when it is
// complete: an existing file is replaced only by a whole new one, and a failed
// or interrupted run leaves no partial file behind.
#pragma once

#include <string>

namespace record {

class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile();  // removes the scratch file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates a new scratch file in the target's directory (".NAME.XXXXXX"),
  // with the permissions a new file would get. False with `error` set on failure.
  bool open(std::string& error);
  const std::string& path() const { return path_; }
  const std::string& scratch_path() const { return scratch_; }
  // Descriptor of the scratch file; the caller may hand it to a library that
  // closes it, after which release_fd() must be called.
  int fd() const { return fd_; }
  void release_fd() { fd_ = -1; }
  // Renames the finished scratch file over the target.
  bool commit(std::string& error);
  // Removes the scratch file now.
  void discard();

 private:
  std::string path_, scratch_;
  int fd_ = -1;
  int slot_ = -1;  // entry in the list of scratch files removed on a fatal signal
  bool committed_ = false;
};

// SIGINT, SIGTERM and SIGHUP remove every scratch file still open, then end
// the process as the signal would.
void remove_scratch_files_on_signals();

}  // namespace record
