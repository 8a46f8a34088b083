// The recorder's picture and sound outputs, fed frame by frame from a
// headless run: video, animated GIF and a PNG of every (Nth) frame.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gif.h"
#include "index_pipeline.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "picture.h"
#include "png_writer.h"
#include "video.h"

namespace record {

struct MediaOptions {
  std::string video_path;
  std::string gif_path;
  std::string frames_dir;    // DIR/frame_NNNNNN.png
  long every = 1;            // frames: every Nth only
  std::optional<Size> size;  // video and GIF: 640x480 when not set; PNGs: their own size
  int fps = 0;               // video: 0 for the machine's rate
  bool nine_dot = true;
  int png_threads = 0;  // 0: from the host's cores
  // A GIF without video: its pictures indexed on this many threads (0: from
  // the host's cores); the file is the same whatever the count.
  int index_threads = 0;
};

class MediaRecording {
 public:
  explicit MediaRecording(MediaOptions options);
  ~MediaRecording();

  // Creates the outputs (scratch files beside their final names).
  bool open(std::string& error);
  // At the start of each frame, with m.now() the frame's start.
  void on_frame(pc::Machine& m);
  // Completes every output up to `end`; false with every failure in `error`.
  // With a `hold` (a program that ended before the time limit), the screen
  // as the program left it is shown from `end` on, for that long: a screen
  // drawn just before the end comes after the last frame taken.
  bool finish(const pc::Machine& m, pc::Clock end, pc::Clock hold, std::string& error);
  // Whether an output has failed during the run (a full disk): the run is
  // better stopped, finish() tells why.
  bool failed() const;

 private:
  MediaOptions options_;
  std::unique_ptr<VideoRecorder> video_;
  std::unique_ptr<GifRecorder> gif_;
  std::unique_ptr<PngWriterPool> pngs_;
  std::unique_ptr<IndexPipeline> gif_pictures_;  // a GIF alone: indexed off this thread (destroyed first)
  pc::RenderHistory history_;
  FrameIndexer sized_;   // video, and a GIF beside it (colours only without a GIF)
  FrameIndexer frames_;  // PNG frames (own size unless --size), colours only
  std::vector<std::uint8_t> unchanged_;
  std::uint64_t frame_ = 0;
  bool first_ = true;
};

// The speaker from 0 to `end` as a WAV file, through a scratch file; a file
// over 4 GiB is refused (the caller checks --time before the run).
bool write_wav_file(const std::string& path, const std::vector<pc::SpeakerEvent>& events, pc::Clock end,
                    std::string& error);

// PNG of one frame (a shot), at `size` when given; through a scratch file.
bool write_frame_png(const std::string& path, const pc::Frame& frame, const Palette& palette, std::optional<Size> size,
                     std::string& error);

}  // namespace record
