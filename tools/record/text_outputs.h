// The recorder's text-screen outputs: the terminal session as a cast and
// text screens as ANSI art at given virtual times.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cast.h"
#include "pc/machine.h"

namespace record {

struct TextOptions {
  std::string cast_path;
  struct Ans {
    pc::Clock time;
    std::string path;
  };
  std::vector<Ans> ans;
  std::string title;  // of the ANSI art's SAUCE record
  bool nine_dot = true;
};

// The text screen as UTF-8 lines, trailing blanks left out; false with
// `error` when the screen is not in a text mode or the file cannot be written.
bool write_text_screen(const std::string& path, const pc::Machine& m, std::string& error);

class TextOutputs {
 public:
  explicit TextOutputs(TextOptions options);
  bool open(std::string& error);
  void on_frame(const pc::Machine& m);
  // Completes the cast; an ANSI screen whose time was never reached is an error.
  bool finish(const pc::Machine& m, pc::Clock end, std::string& error);
  // Whether writing an output has failed during the run (a full disk);
  // finish() tells why.
  bool failed() const { return (cast_ && cast_->failed()) || write_failed_; }

 private:
  void save_ans(const pc::Machine& m, std::size_t i);
  TextOptions options_;
  std::unique_ptr<CastRecorder> cast_;
  std::vector<bool> ans_done_;
  std::string errors_;
  bool write_failed_ = false;
};

}  // namespace record
