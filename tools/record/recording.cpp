// The recorder's outputs fed frame by frame from a headless run (see recording.h).
#include "recording.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "output_file.h"
#include "pc/headless.h"

namespace record {
namespace {

// Only the video and GIF fall back to this; frames_ is given the unset optional itself, so PNGs
// keep their own size.
constexpr Size kDefaultSize{640, 480};

int png_threads(int asked) {
  if (asked > 0) return asked;
  const int cores = int(std::thread::hardware_concurrency());
  // Leaves one core free: 4 cores give 3 threads, 16 give 8. hardware_concurrency() may return 0
  // when the count is unknown, and the resulting -1 is raised to 1.
  return std::clamp(cores - 1, 1, 8);
}

}  // namespace

// The later initialisers read options_, not the moved-from parameter, so options_ must stay
// declared ahead of sized_ and frames_.
MediaRecording::MediaRecording(MediaOptions options)
    : options_(std::move(options)), sized_(options_.size.value_or(kDefaultSize), options_.gif_path.empty()),
      frames_(options_.size, true) {}

MediaRecording::~MediaRecording() = default;

bool MediaRecording::open(std::string& error) {
  const Size size = options_.size.value_or(kDefaultSize);
  if (!options_.video_path.empty()) {
    video_ = std::make_unique<VideoRecorder>();
    if (!video_->open(options_.video_path, VideoOptions{size, options_.fps}, error)) return false;
  }
  if (!options_.gif_path.empty()) {
    gif_ = std::make_unique<GifRecorder>();
    if (!gif_->open(options_.gif_path, size, error)) return false;
    // With a video, the GIF shares the pictures in sized_ instead. The callback holds a plain
    // pointer to gif_, so the pipeline must not outlive it.
    if (!video_)
      gif_pictures_ = std::make_unique<IndexPipeline>(
          size, options_.index_threads,
          [gif = gif_.get()](pc::Clock time, const IndexedPicture& picture, const std::vector<std::uint8_t>& rows) {
            gif->add(time, picture, rows);
          });
  }
  if (!options_.frames_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options_.frames_dir, ec);
    if (ec) {
      error = "cannot create " + options_.frames_dir + ": " + ec.message();
      return false;
    }
    pngs_ = std::make_unique<PngWriterPool>(png_threads(options_.png_threads));
  }
  return true;
}

void MediaRecording::on_frame(pc::Machine& m) {
  const std::uint64_t n = frame_++;
  // With every = 3, frames 0, 3 and 6 are taken. every must not be 0 when PNGs are on.
  const bool take_png = pngs_ && n % std::uint64_t(options_.every) == 0;
  if (!video_ && !gif_ && !pngs_) return;
  // render_changes() stands left of || so that it runs on the first frame too and brings history_
  // up to date.
  const bool changed = pc::render_changes(m, history_, options_.nine_dot) || first_;
  const Palette palette = dac_palette(m);
  if (gif_pictures_) {
    if (changed) gif_pictures_->add(m.now(), history_.frame, palette, first_ ? nullptr : &history_.changed);
  } else if (video_ || gif_) {
    if (changed) {
      sized_.update(history_.frame, palette, first_ ? nullptr : &history_.changed);
    } else {
      // The video is given every frame, changed or not, so an unchanged one gets a zero for each
      // row. The GIF is given changed frames only.
      unchanged_.assign(std::size_t(sized_.picture().height), 0);
    }
    if (video_)
      video_->add(m.now(), sized_.picture(), changed ? sized_.changed_rows() : unchanged_, m.speaker_events());
    if (gif_ && changed) gif_->add(m.now(), sized_.picture(), sized_.changed_rows());
  }
  if (pngs_) {
    // Runs even for frames that are not written: history_.changed covers one step only, so a
    // skipped update would leave stale rows in the next PNG.
    if (changed) frames_.update(history_.frame, palette, first_ ? nullptr : &history_.changed);
    if (take_png) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(n));
      pngs_->write((std::filesystem::path(options_.frames_dir) / name).string(), frames_.picture());
    }
  }
  first_ = false;
}

bool MediaRecording::failed() const {
  return (video_ && video_->failed()) || (gif_ && gif_->failed()) || (pngs_ && pngs_->failed());
}

bool MediaRecording::finish(const pc::Machine& m, pc::Clock end, pc::Clock hold, std::string& error) {
  // Without a hold, no closing picture is added and end stays as passed.
  if (hold > 0 && (video_ || gif_)) {
    if (pc::render_changes(m, history_, options_.nine_dot) || first_) {
      if (gif_pictures_) {
        gif_pictures_->add(end, history_.frame, dac_palette(m), first_ ? nullptr : &history_.changed);
      } else {
        sized_.update(history_.frame, dac_palette(m), first_ ? nullptr : &history_.changed);
        if (video_) video_->add(end, sized_.picture(), sized_.changed_rows(), m.speaker_events());
        if (gif_) gif_->add(end, sized_.picture(), sized_.changed_rows());
      }
    }
    // With end 100 and hold 50, the last picture starts at 100 and the outputs finish at 150.
    end += hold;
  }
  // Must come before gif_->finish(), since the pipeline's callback still adds pictures to gif_.
  if (gif_pictures_) gif_pictures_->finish();
  std::string all, e;
  // Gathers failures one per line, so one failed output doesn't keep the others from being
  // finished.
  auto note = [&](bool ok) {
    if (!ok) all += (all.empty() ? "" : "\n") + e;
    e.clear();
  };
  if (video_) note(video_->finish(end, m.speaker_events(), e));
  if (gif_) note(gif_->finish(end, e));
  if (pngs_) note(pngs_->finish(e));
  error = all;
  return all.empty();
}

bool write_wav_file(const std::string& path, const std::vector<pc::SpeakerEvent>& events, pc::Clock end,
                    std::string& error) {
  if (pc::wav_bytes(0, end) > pc::kWavMaxBytes) {
    error = "cannot write " + path + ": a WAV file holds at most 4 GiB";
    return false;
  }
  return write_whole(
      path,
      [&](int fd) {
        // Cleared so that an older errno isn't reported as the cause; a failure that sets none
        // returns -1.
        errno = 0;
        return pc::write_wav(fd, events, 0, end) ? 0 : errno != 0 ? errno : -1;
      },
      error);
}

bool write_frame_png(const std::string& path, const pc::Frame& frame, const Palette& palette, std::optional<Size> size,
                     std::string& error) {
  FrameIndexer indexer(size, true);
  // There is no earlier frame to compare with, so no change list is passed.
  indexer.update(frame, palette, nullptr);
  return write_palette_png(path, indexer.picture(), error);
}

}  // namespace record
