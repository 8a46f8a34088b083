// Animated GIF of a run: one GIF frame per change of the picture, in the
// DAC's colours: the global colour table is the first palette that stays for
// two frames, and an image under another palette carries a table of its own
// with only the colours it uses. Frames start at least 2 hundredths of a second
// apart (as browsers need); a frame shows the screen as it was at its start,
// so changes in between are merged into the next frame. The delays add up to
// the run's time.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output_file.h"
#include "pc/machine.h"
#include "picture.h"

struct GifFileType;

namespace record {

class GifRecorder {
 public:
  // Frames are compressed on `threads` workers (0: from the host's cores)
  // and written in order, so the file does not depend on the count.
  explicit GifRecorder(int threads = 0);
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
  // Whether writing has failed (a full disk).
  bool failed();

 private:
  struct Held {
    long start = 0;  // hundredths of a second
    IndexedPicture picture;
    std::vector<std::uint8_t> dirty;  // rows that may differ from the frame before
  };
  void push(Held h);
  static void keep(IndexedPicture& to, const IndexedPicture& shown);
  Held held(long start, const IndexedPicture& shown, std::vector<std::uint8_t> dirty);
  // One image of a frame: a rectangle of indices and its colours.
  struct Image {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    bool local = false;    // a colour table of its own
    int transparent = -1;  // index of the pixels left as they were, or -1
    Palette palette{};
    long delay = 0;
  };
  struct Job {
    std::uint64_t seq = 0;
    std::vector<Image> images;
  };
  void write(const Held& h, long delay);
  Image image_of(int left, int top, int width, int height, const IndexedPicture& pic, long delay) const;
  void queue(Job job);
  void work();
  void fail(const std::string& what);

  std::unique_ptr<OutputFile> file_;
  std::FILE* out_ = nullptr;
  GifFileType* gif_ = nullptr;  // writes the header and the trailer through out_
  // Workers: each compresses whole frames with a giflib writer of its own.
  int thread_count_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_, space_, idle_;
  std::deque<Job> jobs_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> done_;  // compressed frames not yet written
  std::uint64_t next_seq_ = 0, next_write_ = 0;
  int busy_ = 0;
  bool stop_ = false;
  Size size_;
  Palette global_{};  // the global colour table, once a palette has stayed for two frames
  bool have_global_ = false;
  IndexedPicture last_;  // the last frame written: what the GIF shows
  std::deque<Held> held_;
  std::vector<std::vector<std::uint8_t>> spare_;  // pixel buffers of frames written
  std::optional<Held> deferred_;  // the latest picture, not yet 2 hundredths after the last frame
  bool header_written_ = false;
  std::size_t frames_queued_ = 0;
  std::vector<std::uint8_t> diff_;        // per pixel: differs from last_ (in the rows being written)
  std::array<std::array<std::uint8_t, 256>, 4> used_{};  // 1: an index of pixels that differ (in any of the 4)
  std::string error_;
};

// Hundredths of a second of a virtual time, rounded.
long hundredths(pc::Clock t);

}  // namespace record
