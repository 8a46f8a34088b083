// An output written beside its final name and renamed over it only when it is
// complete: an existing file is replaced only by a whole new one (with its old
// permissions and group), and a failed or interrupted run leaves no partial
// file behind. The scratch file is created, written, renamed and removed
// through the directory as it was opened, never found again by name: a
// directory moved or replaced during the run keeps no scratch file and gets
// no output it was not asked for.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace record {

class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile();  // removes the scratch file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates a new scratch file in the target's directory (".NAME.XXXXXX"),
  // with the permissions and group of the file it will replace, or those a
  // new file would get. False with `error` set on failure.
  bool open(std::string& error);
  const std::string& path() const { return path_; }
  // Descriptor of the scratch file; the caller may hand it to a library that
  // closes it, after which release_fd() must be called.
  int fd() const { return fd_; }
  void release_fd() { fd_ = -1; }
  // The scratch file as a stream that owns the descriptor.
  std::FILE* stream(std::string& error);
  // Renames the finished scratch file over the target.
  bool commit(std::string& error);
  // Removes the scratch file now.
  void discard();
  // "cannot write PATH: " and the reason of `errnum`.
  std::string failure(int errnum) const;

 private:
  std::string path_, name_, scratch_name_;
  int dir_fd_ = -1;
  dev_t dir_dev_ = 0;
  ino_t dir_ino_ = 0;
  int fd_ = -1;
  int slot_ = -1;  // entry in the list of scratch files removed on an ending signal
  bool committed_ = false;
};

// Writes `path` whole through an OutputFile: `write` gets the scratch file's
// descriptor and returns 0, or the errno of its failure (-1 for one the
// system did not give). False with `error` ("cannot write PATH: ...").
bool write_whole(const std::string& path, const std::function<int(int fd)>& write, std::string& error);

// A file named on the command line, with the option that names it.
struct NamedFile {
  std::string option;  // "--png", "--shot 5:" ...
  std::string path;
};
// Empty when every output is a file of its own, no input and no other
// output, else the line that says which two are one. Files that exist are
// compared by device and inode (links and other spellings found out), new
// names by their resolved path. `frames_dir` (may be empty) holds
// frame_NNNNNN.png files, each an output too.
std::string same_file_clash(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                            const std::string& frames_dir);

// Takes the host's signals for a run (the shared handling): every signal
// whose default ends the process is noted, for the run to stop at its next
// frame; a second one, or a fault, removes every scratch file still open at
// once and takes its course. A signal ignored at the start (nohup) stays
// ignored. False with `error` when they cannot be taken.
bool take_ending_signals(std::string& error);
// The ending signal that came (SIGINT included), or 0; each is taken once.
int ending_signal();
// Gives the signals back and ends the process as `sig` would, once the
// caller has discarded its outputs.
[[noreturn]] void end_by_signal(int sig);

}  // namespace record
