/*
 * Records a machine's text screen as a terminal recording: a JSON header line, then one timed
 * output event a line. Calls run open, on_frame for the frames, then finish. Each redraw composes
 * a snapshot into next_, writes what turns shown_ into it, and swaps the two. Write errors are
 * kept in write_errno_ until finish, which commits the file only if there were none.
 */
#include "cast.h"

#include <cerrno>
#include <cinttypes>

#include "pc/render.h"

namespace record {

namespace {

constexpr pc::Clock kRedrawInterval = pc::kPitHz / 35;  // the terminal backend's limit
constexpr char kGraphicsNotice[] = "Graphics mode: shown only in a window.";

}  // namespace

std::string json_string(const char* data, std::size_t size) {
  std::string s = "\"";
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      s += buf;
    } else {
      // Bytes from 0x80 up pass unchanged, so the result is valid JSON only for UTF-8 input.
      s += char(c);
    }
  }
  return s + "\"";
}

CastRecorder::CastRecorder()
    : shown_(std::make_unique<pc::term::Screen>()),
      next_(std::make_unique<pc::term::Screen>()),
      buffer_(1 << 20),
      snap_(std::make_unique<pc::TextSnapshot>()) {
  dialect_.depth = pc::term::ColourDepth::Direct;
}

CastRecorder::~CastRecorder() {
  // Reached with an open file only when finish did not run; nothing is committed then.
  if (file_ != nullptr) std::fclose(file_);
}

bool CastRecorder::open(const std::string& path, std::string& error) {
  out_ = std::make_unique<OutputFile>(path);
  if (!out_->open(error)) return false;
  file_ = out_->stream(error);
  if (file_ == nullptr) return false;
  // No timestamp: the same run gives the same file.
  std::fputs("{\"version\": 2, \"width\": 80, \"height\": 25, "
             "\"env\": {\"TERM\": \"xterm-256color\", \"SHELL\": \"/bin/sh\"}}\n",
             file_);
  return true;
}

void CastRecorder::event(pc::Clock at, const char* data, std::size_t size) {
  if (size == 0) return;
  // Times never go back, and are whole microseconds.
  if (at < last_event_) at = last_event_;
  last_event_ = at;
  // Adding half the divisor rounds to the nearest microsecond; kPitHz ticks print as 1.000000.
  const std::uint64_t us = (std::uint64_t(at) * 1000000u + pc::kPitHz / 2) / pc::kPitHz;
  if (std::fprintf(file_, "[%" PRIu64 ".%06" PRIu64 ", \"o\", %s]\n", us / 1000000u, us % 1000000u,
                   json_string(data, size).c_str()) < 0 &&
      write_errno_ == 0)
    write_errno_ = errno;
}

void CastRecorder::draw(const pc::Machine& m, pc::Clock at) {
  next_redraw_ = at + kRedrawInterval;
  if (!pc::text_snapshot(m, *snap_)) {
    if (notice_shown_) return;
    std::string s = "\x1b[0m\x1b[H\x1b[2J";
    s += kGraphicsNotice;
    event(at, s.data(), s.size());
    notice_shown_ = true;
    // The notice wiped the terminal, so shown_ no longer matches it. The next text screen is
    // written without a base to compare with, starting from a fresh pen.
    shown_valid_ = false;
    pen_ = pc::term::Pen{};
    return;
  }
  notice_shown_ = false;
  pc::term::compose(*snap_, dialect_.depth, snap_->blink_on, *next_);
  pc::term::OutBuf out(buffer_.data(), buffer_.size());
  pc::term::write_screen(shown_valid_ ? shown_.get() : nullptr, *next_, dialect_, pen_, out);
  event(at, out.data(), out.size());
  std::swap(shown_, next_);
  shown_valid_ = true;
}

void CastRecorder::on_frame(const pc::Machine& m) {
  if (file_ == nullptr || failed()) return;
  if (m.now() >= next_redraw_) draw(m, m.now());
}

bool CastRecorder::finish(const pc::Machine& m, pc::Clock end, std::string& error) {
  if (file_ == nullptr) return true;
  // Ignores the redraw interval, so changes since the last redraw still get in.
  draw(m, end);
  if (std::fflush(file_) != 0 && write_errno_ == 0) write_errno_ = errno;
  // Closing can be what first reports a failed write, so it is checked before the commit. Clearing
  // file_ afterwards keeps the destructor from closing it again.
  if (std::fclose(file_) != 0 && write_errno_ == 0) write_errno_ = errno;
  file_ = nullptr;
  if (write_errno_ != 0) {
    error = out_->failure(write_errno_);
    return false;
  }
  return out_->commit(error);
}

}  // namespace record
