/*
 * Turns the machine's text screen into files. write_text_screen makes one UTF-8 file on the spot,
 * while TextOutputs works through a run: open first, on_frame as frames come, finish last.
 * on_frame feeds the cast recorder, if a path was given, and saves an ANSI screen at the first
 * frame at or after its time; finish takes those that fell due since. A failed output does not
 * stop the others: the messages gather in errors_, which finish hands back.
 */
#include "text_outputs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ans.h"
#include "output_file.h"
#include "pc/cp437.h"
#include "pc/render.h"

namespace record {

namespace {

void add_error(std::string& all, const std::string& e) {
  if (!all.empty()) all.push_back('\n');
  all.append(e);
}

}  // namespace

bool write_text_screen(const std::string& path, const pc::Machine& m, std::string& error) {
  auto snap = std::make_unique<pc::TextSnapshot>();
  if (!pc::text_snapshot(m, *snap)) {
    error = "cannot write " + path + ": the screen is not in a text mode";
    return false;
  }
  std::string text;
  for (int r = 0; r < snap->rows; ++r) {
    std::string line;
    for (int c = 0; c < snap->columns; ++c) {
      char buf[4];
      line.append(buf, pc::cp437_to_utf8(snap->cells[r * snap->columns + c].ch, buf));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + '\n';
  }
  return write_whole(
      path,
      [&](int fd) {
        for (std::size_t done = 0; done < text.size();) {
          const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return errno;
          done += std::size_t(n);
        }
        return 0;
      },
      error);
}

// options_ is declared before ans_done_, so the size is read from the member after the move, not
// from the emptied parameter.
TextOutputs::TextOutputs(TextOptions options) : options_(std::move(options)), ans_done_(options_.ans.size()) {}

bool TextOutputs::open(std::string& error) {
  if (options_.cast_path.empty()) return true;
  cast_ = std::make_unique<CastRecorder>();
  return cast_->open(options_.cast_path, error);
}

void TextOutputs::save_ans(const pc::Machine& m, std::size_t i) {
  // Marked before the attempt, so a screen that fails is not tried again at each later frame and
  // its error is added once.
  ans_done_[i] = true;
  const auto& a = options_.ans[i];
  char at[32];
  std::snprintf(at, sizeof at, "%.3f s", double(m.now()) / pc::kPitHz);
  auto snap = std::make_unique<pc::TextSnapshot>();
  std::string e;
  if (!pc::text_snapshot(m, *snap))
    e = "cannot write " + a.path + ": the screen is not in a text mode at " + at;
  else if (AnsInfo info{options_.title, "Kelvast", options_.nine_dot}; write_ans(a.path, *snap, info, e))
    return;
  else
    write_failed_ = true;
  add_error(errors_, e);
}

void TextOutputs::on_frame(const pc::Machine& m) {
  if (cast_) cast_->on_frame(m);
  for (std::size_t i = 0; i < options_.ans.size(); ++i)
    if (!ans_done_[i] && m.now() >= options_.ans[i].time) save_ans(m, i);
}

bool TextOutputs::finish(const pc::Machine& m, pc::Clock end, std::string& error) {
  std::string e;
  if (cast_ && !cast_->finish(m, end, e)) add_error(errors_, e);
  for (std::size_t i = 0; i < options_.ans.size(); ++i) {
    if (ans_done_[i]) continue;
    // The time fell after the last frame but within the run: with frames up to 1.99 s, a time of
    // 2.00 s and an end of 2.01 s, the final screen is saved.
    if (end >= options_.ans[i].time) {
      save_ans(m, i);
      continue;
    }
    char at[96];
    std::snprintf(at, sizeof at, ": the run ended at %.3f s, before %.3f s", double(end) / pc::kPitHz,
                  double(options_.ans[i].time) / pc::kPitHz);
    add_error(errors_, "no screen for " + options_.ans[i].path + at);
  }
  error = errors_;
  return errors_.empty();
}

}  // namespace record
