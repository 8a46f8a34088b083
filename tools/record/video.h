// Video of a run with the speaker's sound, through the system's libavcodec and
// libavformat: MP4 (H.264, AAC) or WebM (VP9, Opus), chosen by the file's
// extension. Pictures come scaled already (see picture.h); the frame rate is
// the machine's (about 70.086 per second) or a given one, each video frame
// showing the picture that was on the screen at its time. Encoders run with
// fixed settings and thread counts, and nothing of the moment or the host is
// written, so the same run gives the same file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "picture.h"

namespace record {

enum class Container { Mp4, WebM };

// From the extension (.mp4 or .webm, any case); false when neither.
bool container_of(const std::string& path, Container& out);

struct VideoOptions {
  Size size{640, 480};
  int fps = 0;  // 0: the machine's own frame rate
};

class VideoRecorder {
 public:
  VideoRecorder();
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  bool open(const std::string& path, const VideoOptions& options, std::string& error);
  // The picture shown from `time` on (times rising); `changed_rows` marks the
  // rows that differ from the picture of the call before (all zero: the same
  // picture). `events` are the speaker's events so far; the sound is encoded
  // up to `time`.
  void add(pc::Clock time, const IndexedPicture& picture, const std::vector<std::uint8_t>& changed_rows,
           const std::vector<pc::SpeakerEvent>& events);
  // Video frames and sound up to `end`, then the file is completed.
  bool finish(pc::Clock end, const std::vector<pc::SpeakerEvent>& events, std::string& error);
  // Whether writing has failed (a full disk): nothing more is encoded.
  bool failed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace record
