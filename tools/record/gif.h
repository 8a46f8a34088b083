// Animated GIF of a run: one GIF frame per change of the picture, with the
// DAC as its colour table. Frames start at least 2 hundredths of a second
// apart (as browsers need); a frame shows the screen as it was at its start,
// so changes in between are merged into the next frame. The delays add up to
// the run's time.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output_file.h"
#include "pc/machine.h"
#include "picture.h"

struct GifFileType;

namespace record {

class GifRecorder {
 public:
  GifRecorder();
  ~GifRecorder();
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  bool open(const std::string& path, Size size, std::string& error);
  // The picture shown from `time` on; `changed_rows` marks the rows that differ
  // from the picture of the call before (all on the first). Pictures are of
  // the size given to open().
  void add(pc::Clock time, const IndexedPicture& picture, const std::vector<std::uint8_t>& changed_rows);
  // Writes the frames still held; the last one lasts until `end`.
  bool finish(pc::Clock end, std::string& error);

  std::size_t frames_written() const { return frames_written_; }

 private:
  struct Held {
    long start = 0;  // hundredths of a second
    IndexedPicture picture;
    std::vector<std::uint8_t> dirty;  // rows that may differ from the frame before
  };
  void push(Held h);
  void write(const Held& h, long delay);
  void put_frame(int left, int top, int width, int height, const IndexedPicture& pic, long delay);
  void fail(const std::string& what);

  std::unique_ptr<OutputFile> file_;
  GifFileType* gif_ = nullptr;
  Size size_;
  Palette global_{};
  std::vector<std::uint32_t> canvas_;  // 0x00RRGGBB of what the frames so far show
  std::deque<Held> held_;
  std::optional<Held> deferred_;  // the latest picture, not yet 2 hundredths after the last frame
  std::size_t frames_written_ = 0;
  std::string error_;
};

// Hundredths of a second of a virtual time, rounded.
long hundredths(pc::Clock t);

}  // namespace record
