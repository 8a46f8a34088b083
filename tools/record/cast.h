// The terminal session of a headless run as an asciicast v2 file: what the
// terminal backend would have written to an 80x25 terminal with 24-bit
// colours, each write with its virtual time.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output_file.h"
#include "pc/machine.h"
#include "pc/terminal.h"

namespace record {

class CastRecorder {
 public:
  CastRecorder();
  ~CastRecorder();
  // Creates the output (a scratch file beside `path`) and writes the header.
  bool open(const std::string& path, std::string& error);
  // At the start of each frame: the screen, by difference, when it changed
  // and the terminal backend's redraw limit allows.
  void on_frame(const pc::Machine& m);
  // Whether a write failed (a full disk): nothing more is written.
  bool failed() const { return write_errno_ != 0; }
  // The last screen at `end`, then the file is completed.
  bool finish(const pc::Machine& m, pc::Clock end, std::string& error);

 private:
  void draw(const pc::Machine& m, pc::Clock at);
  void event(pc::Clock at, const char* data, std::size_t size);

  std::unique_ptr<OutputFile> out_;
  std::FILE* file_ = nullptr;
  pc::term::Dialect dialect_;
  pc::term::Pen pen_;
  std::unique_ptr<pc::term::Screen> shown_, next_;
  bool shown_valid_ = false;
  bool notice_shown_ = false;
  pc::Clock next_redraw_ = 0;
  pc::Clock last_event_ = 0;
  int write_errno_ = 0;  // the reason of the first write that failed
  std::vector<char> buffer_;
  std::unique_ptr<pc::TextSnapshot> snap_;
};

// A JSON string literal of UTF-8 bytes (control characters as \u00XX).
std::string json_string(const char* data, std::size_t size);

}  // namespace record
