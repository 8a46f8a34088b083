// Video with the speaker's sound through libavcodec and libavformat (see video.h).
#include "video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "output_file.h"
#include "pc/sound.h"

namespace record {
namespace {

// The synth, the encoder and swr_convert share this rate, so n samples in give n samples out and
// sample counts serve as timestamps.
constexpr int kSampleRate = 48000;
// Fixed thread counts: the encoders' output depends on them, never on the host.
constexpr int kVideoThreads = 4;

std::string av_error(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// Clock values times frame-rate terms can outgrow 64 bits, so frame_before compares the products
// in 128.
__extension__ typedef unsigned __int128 Wide;

// The scratch file's descriptor as libavformat's I/O: written, sought and
// read back (the mp4 index is moved to the front) each at a position of its
// own, never opened again by name.
struct FdStream {
  // Borrowed from the OutputFile, which must outlive the stream; nothing here closes it.
  int fd = -1;
  // pread and pwrite take this offset and leave the descriptor's own alone, so the writer and a
  // reader on the same fd cannot move each other.
  std::int64_t pos = 0;
};

int fd_read(void* opaque, std::uint8_t* buf, int size) {
  auto* s = static_cast<FdStream*>(opaque);
  ssize_t n = 0;
  do n = ::pread(s->fd, buf, std::size_t(size), s->pos);
  while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  s->pos += n;
  return int(n);
}

int fd_write(void* opaque, std::uint8_t* buf, int size) {
  auto* s = static_cast<FdStream*>(opaque);
  // pwrite may take less than asked; pos moves with each part, so after an error it still tells
  // how far the data got.
  for (int done = 0; done < size;) {
    const ssize_t n = ::pwrite(s->fd, buf + done, std::size_t(size - done), s->pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    done += int(n);
    s->pos += n;
  }
  return size;
}

std::int64_t fd_seek(void* opaque, std::int64_t offset, int whence) {
  auto* s = static_cast<FdStream*>(opaque);
  struct stat st {};
  // AVSEEK_FORCE is a hint that may be or-ed in; left there, it would keep the cases below from
  // matching.
  whence &= ~AVSEEK_FORCE;
  if ((whence == AVSEEK_SIZE || whence == SEEK_END) && ::fstat(s->fd, &st) != 0) return AVERROR(errno);
  switch (whence) {
    case AVSEEK_SIZE: return st.st_size;
    case SEEK_SET: s->pos = offset; break;
    case SEEK_CUR: s->pos += offset; break;
    case SEEK_END: s->pos = st.st_size + offset; break;
    default: return AVERROR(EINVAL);
  }
  return s->pos;
}

AVIOContext* fd_context(FdStream* s, bool write) {
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kBuffer, write ? 1 : 0, s, fd_read, write ? fd_write : nullptr, fd_seek);
  // Until the context exists, the buffer is still ours to free.
  if (io == nullptr) av_free(buffer);
  return io;
}

// Flushes and frees a context of fd_context; the first error it met, or 0.
int free_fd_context(AVIOContext*& io) {
  if (io == nullptr) return 0;
  avio_flush(io);
  const int error = io->error;
  // Freed through io->buffer because libavformat may have replaced the buffer that fd_context
  // allocated.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return error;
}

// A colour in BT.709, limited range; chroma in sixteenths.
struct Yuv {
  std::uint8_t y = 0;
  int cb = 0, cr = 0;
};

// Weights the colour into luma, scales 0..255 to 16..235 and centres chroma on 128. White gives y
// 235 and chroma 128 * 16 = 2048; pure blue gives cb 240 * 16 = 3840. The fraction kept in cb and
// cr lets add() round to whole values after averaging four pixels.
Yuv yuv_of(std::uint32_t rgb) {
  const double red = double((rgb >> 16) & 0xFF), green = double((rgb >> 8) & 0xFF), blue = double(rgb & 0xFF);
  const double y = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
  return {std::uint8_t(16.0 + y * 219.0 / 255.0 + 0.5), int((128.0 + (blue - y) / 1.8556 * 224.0 / 255.0) * 16.0 + 0.5),
          int((128.0 + (red - y) / 1.5748 * 224.0 / 255.0) * 16.0 + 0.5)};
}

// The speaker rendered as 16-bit samples, kept level with the events as they
// come (each batch is rendered through before more are handed to the synth,
// whose queue is bounded).
class SpeakerStream {
 public:
  SpeakerStream() : synth_(std::make_unique<pc::SpeakerSynth>(kSampleRate)) {}
  // Appends the samples before virtual time `until` to `out`.
  void render(const std::vector<pc::SpeakerEvent>& events, pc::Clock until, std::vector<std::int16_t>& out) {
    // Counted from the start of the run, not per call, so rounding never adds up. With `until` at
    // 0.5 s, end is 24000 and samples 0 to 23999 are rendered.
    const std::uint64_t end = (until * kSampleRate + pc::kPitHz - 1) / pc::kPitHz;  // first sample at or after until
    while (sample_ < end) {
      std::uint64_t target = end;
      int handed = 0;
      while (next_ < events.size() && events[next_].time < until && handed < kBatch) {
        synth_->apply(events[next_++]);
        ++handed;
      }
      // When a full batch leaves more events due, rendering stops just past the last event handed
      // over: if that falls on sample 1000, target is 1001. The lower bound sample_ + 1 makes each
      // pass advance even when hundreds of events share one sample.
      if (handed == kBatch && next_ < events.size() && events[next_].time < until)
        target = std::clamp<std::uint64_t>(events[next_ - 1].time * kSampleRate / pc::kPitHz + 1, sample_ + 1, end);
      const std::size_t n = std::size_t(target - sample_);
      const std::size_t at = out.size();
      out.resize(at + n);
      synth_->render(out.data() + at, n);
      sample_ = target;
    }
  }

 private:
  static constexpr int kBatch = 256;
  std::unique_ptr<pc::SpeakerSynth> synth_;
  // Index of the first event not yet handed to the synth. The caller's list may grow between calls
  // but must not lose or reorder entries.
  std::size_t next_ = 0;
  std::uint64_t sample_ = 0;
};

}  // namespace

bool container_of(const std::string& path, Container& out) {
  // Only what follows the last dot counts, so run.old.WebM gives webm. `out` is left alone when
  // the answer is false.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "mp4") {
    out = Container::Mp4;
  } else if (ext == "webm") {
    out = Container::WebM;
  } else {
    return false;
  }
  return true;
}

struct VideoRecorder::Impl {
  std::unique_ptr<OutputFile> file;
  FdStream out;                                   // what the muxer writes
  // Held by pointer because an AVIOContext keeps the address of its FdStream, which a growing
  // vector would otherwise move.
  std::vector<std::unique_ptr<FdStream>> readers;  // what it reads back
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  SwrContext* swr = nullptr;
  AVFrame* picture = nullptr;  // the picture on the screen, as YUV
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  bool have_picture = false;
  // Video frame k is at virtual time k * clocks_num / clocks_den.
  std::uint64_t clocks_num = 0, clocks_den = 1;
  std::int64_t next_frame = 0;
  SpeakerStream speaker;
  std::vector<std::int16_t> samples;  // rendered, not yet encoded
  std::int64_t samples_sent = 0;
  std::vector<Yuv> rows[2];  // the row pair being converted
  std::string error;

  // Runs before the members are destroyed, so the flush in free_fd_context still finds `out` and
  // the open file. After finish() pb is already null and that step does nothing.
  ~Impl() {
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    swr_free(&swr);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format != nullptr) {
      free_fd_context(format->pb);
      avformat_free_context(format);
    }
  }

  // Keeps the first error. Once set, it also stops encode() and both loops below. It needs `file`,
  // so open() reports its failures through its own lambda.
  void fail(const std::string& what, int code = 0) {
    if (error.empty()) error = "cannot write " + file->path() + ": " + what + (code != 0 ? ": " + av_error(code) : "");
  }

  // Compares k * clocks_num / clocks_den with t without dividing, so nothing is rounded. At 50 fps
  // frame 50 lies exactly at 1 s: it is not before 1 s, and shows the picture that starts there.
  bool frame_before(std::int64_t k, pc::Clock t) const { return Wide(k) * clocks_num < Wide(t) * clocks_den; }

  // Sends a frame (nullptr: the end) and writes the packets that come out.
  void encode(AVCodecContext* ctx, AVStream* stream, AVFrame* frame) {
    if (!error.empty()) return;
    int r = avcodec_send_frame(ctx, frame);
    if (r < 0) return fail("encoding", r);
    // One frame in may give no packet or several, so this drains until EAGAIN (more input wanted)
    // or EOF (fully flushed).
    while ((r = avcodec_receive_packet(ctx, packet)) >= 0) {
      // avformat_write_header may change the stream's time_base, so timestamps are converted from
      // the encoder's units here.
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Takes over the packet's data and leaves it blank, so the one packet can be used again. It
      // also holds packets back to keep sound and video in order.
      r = av_interleaved_write_frame(format, packet);
      if (r < 0) return fail("writing", r);
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) fail("encoding", r);
  }

  void video_until(pc::Clock t) {
    // Until there is a picture next_frame stays 0, so the first picture also fills the time before
    // it: at 30 fps, pictures at 1 s and 2 s make frames 0 to 59 all show the first.
    while (have_picture && error.empty() && frame_before(next_frame, t)) {
      picture->pts = next_frame++;
      encode(video, video_stream, picture);
    }
  }

  void sound_until(pc::Clock t, const std::vector<pc::SpeakerEvent>& events, bool last) {
    speaker.render(events, t, samples);
    const std::size_t frame_size = audio->frame_size > 0 ? std::size_t(audio->frame_size) : 1024;
    std::size_t used = 0;
    // Only the last frame may be short, so a remainder waits in `samples` for the next call: with
    // a frame size of 1024, 48000 samples make 46 frames and leave 896. `last` sends what is left.
    while (error.empty() && (samples.size() - used >= frame_size || (last && used < samples.size()))) {
      const std::size_t n = std::min(frame_size, samples.size() - used);
      // The encoder may still hold the buffer of the frame before; in that case this gives the
      // frame a new one.
      int r = av_frame_make_writable(sound);
      if (r < 0) return fail("sound", r);
      sound->nb_samples = int(n);
      const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(samples.data() + used);
      r = swr_convert(swr, sound->data, int(n), &in, int(n));
      if (r != int(n)) return fail("sound conversion", r < 0 ? r : 0);
      sound->pts = samples_sent;
      samples_sent += std::int64_t(n);
      used += n;
      encode(audio, audio_stream, sound);
    }
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(used));
  }
};

VideoRecorder::VideoRecorder() : impl_(std::make_unique<Impl>()) {}
VideoRecorder::~VideoRecorder() = default;

bool VideoRecorder::open(const std::string& path, const VideoOptions& options, std::string& error) {
  Impl& v = *impl_;
  Container container;
  if (!container_of(path, container)) {
    error = "video " + path + ": the name must end in .mp4 or .webm";
    return false;
  }
  const bool mp4 = container == Container::Mp4;
  av_log_set_level(AV_LOG_ERROR);
  auto failed = [&](const std::string& what, int code = 0) {
    error = "cannot write " + path + ": " + what + (code != 0 ? ": " + av_error(code) : "");
    return false;
  };
  const AVCodec* vcodec = avcodec_find_encoder_by_name(mp4 ? "libx264" : "libvpx-vp9");
  const AVCodec* acodec = avcodec_find_encoder_by_name(mp4 ? "aac" : "libopus");
  if (vcodec == nullptr || acodec == nullptr) return failed("the system's libavcodec has no encoder for it");
  int r = avformat_alloc_output_context2(&v.format, nullptr, mp4 ? "mp4" : "webm", nullptr);
  if (r < 0) return failed("container", r);
  v.format->flags |= AVFMT_FLAG_BITEXACT;

  // Video.
  v.video = avcodec_alloc_context3(vcodec);
  v.video->width = options.size.width;
  v.video->height = options.size.height;
  v.video->pix_fmt = AV_PIX_FMT_YUV420P;
  v.video->sample_aspect_ratio = AVRational{1, 1};
  // The clocks_num / clocks_den pair and time_base state the same frame length, in clocks and in
  // seconds. Change them together, or pictures drift from the sound.
  if (options.fps > 0) {
    v.clocks_num = pc::kPitHz;
    v.clocks_den = std::uint64_t(options.fps);
    v.video->time_base = AVRational{1, options.fps};
  } else {
    v.clocks_num = pc::kFrameNum;
    v.clocks_den = pc::kFrameDen;
    int num = 0, den = 0;
    // Dividing by kPitHz turns clocks into seconds; av_reduce then brings the fraction into int
    // range.
    av_reduce(&num, &den, std::int64_t(pc::kFrameNum / pc::kPitHz), std::int64_t(pc::kFrameDen), INT32_MAX);
    v.video->time_base = AVRational{num, den};  // one 800x449-dot frame at 25.175 MHz
  }
  v.video->framerate = av_inv_q(v.video->time_base);
  v.video->gop_size = std::max(1, int(av_q2d(v.video->framerate) * 5));  // a key frame every 5 seconds
  v.video->thread_count = kVideoThreads;
  v.video->flags |= AV_CODEC_FLAG_BITEXACT;
  // These tags tell players how to turn the YUV back into RGB, so they must agree with the matrix
  // and range in yuv_of.
  v.video->color_range = AVCOL_RANGE_MPEG;
  v.video->colorspace = AVCOL_SPC_BT709;
  v.video->color_primaries = AVCOL_PRI_BT709;
  v.video->color_trc = AVCOL_TRC_IEC61966_2_1;
  // Such containers store the codec headers once, outside the packets. The flag must be set before
  // avcodec_open2 to have an effect.
  if (v.format->oformat->flags & AVFMT_GLOBALHEADER) v.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* vopts = nullptr;
  if (mp4) {
    av_dict_set(&vopts, "preset", "ultrafast", 0);
    av_dict_set(&vopts, "qp", "20", 0);  // constant quantiser: no look-ahead analysis
  } else {
    av_dict_set(&vopts, "deadline", "realtime", 0);
    av_dict_set(&vopts, "cpu-used", "8", 0);
    av_dict_set(&vopts, "row-mt", "1", 0);
    av_dict_set(&vopts, "tile-columns", "2", 0);
    av_dict_set(&vopts, "tune-content", "screen", 0);  // flat areas and sharp edges: fewer bytes, same speed
    av_dict_set(&vopts, "crf", "30", 0);
    // With a bit rate of 0, libvpx-vp9 takes crf as a constant quality with no rate limit.
    av_dict_set(&vopts, "b", "0", 0);
  }
  r = avcodec_open2(v.video, vcodec, &vopts);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
  // result is checked.
  av_dict_free(&vopts);
  if (r < 0) return failed("video encoder", r);
  v.video_stream = avformat_new_stream(v.format, nullptr);
  v.video_stream->time_base = v.video->time_base;
  v.video_stream->avg_frame_rate = v.video->framerate;
  avcodec_parameters_from_context(v.video_stream->codecpar, v.video);

  // Sound: the speaker, mono.
  v.audio = avcodec_alloc_context3(acodec);
  v.audio->sample_rate = kSampleRate;
  av_channel_layout_default(&v.audio->ch_layout, 1);
  // The encoder's first listed format is taken; swr converts the synth's 16-bit samples to it.
  v.audio->sample_fmt = acodec->sample_fmts != nullptr ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  v.audio->bit_rate = mp4 ? 128000 : 96000;
  v.audio->time_base = AVRational{1, kSampleRate};
  v.audio->flags |= AV_CODEC_FLAG_BITEXACT;
  v.audio->thread_count = 1;
  if (v.format->oformat->flags & AVFMT_GLOBALHEADER) v.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(v.audio, acodec, nullptr);
  if (r < 0) return failed("sound encoder", r);
  v.audio_stream = avformat_new_stream(v.format, nullptr);
  v.audio_stream->time_base = v.audio->time_base;
  avcodec_parameters_from_context(v.audio_stream->codecpar, v.audio);

  r = swr_alloc_set_opts2(&v.swr, &v.audio->ch_layout, v.audio->sample_fmt, kSampleRate, &v.audio->ch_layout,
                          AV_SAMPLE_FMT_S16, kSampleRate, 0, nullptr);
  if (r < 0 || (r = swr_init(v.swr)) < 0) return failed("sound conversion", r);

  v.picture = av_frame_alloc();
  v.picture->format = AV_PIX_FMT_YUV420P;
  v.picture->width = options.size.width;
  v.picture->height = options.size.height;
  v.sound = av_frame_alloc();
  v.sound->format = v.audio->sample_fmt;
  v.sound->sample_rate = kSampleRate;
  av_channel_layout_copy(&v.sound->ch_layout, &v.audio->ch_layout);
  // Room for the largest block sound_until writes; the fallback of 1024 must match the one there.
  v.sound->nb_samples = v.audio->frame_size > 0 ? v.audio->frame_size : 1024;
  v.packet = av_packet_alloc();
  if ((r = av_frame_get_buffer(v.picture, 0)) < 0 || (r = av_frame_get_buffer(v.sound, 0)) < 0)
    return failed("memory", r);

  // Opened only now, so a missing encoder or a refused setting returns before the output file is
  // touched.
  v.file = std::make_unique<OutputFile>(path);
  if (!v.file->open(error)) return false;
  v.out.fd = v.file->fd();
  v.format->pb = fd_context(&v.out, true);
  if (v.format->pb == nullptr) return failed("memory");
  // The file read back to move the index first is this same descriptor.
  v.format->url = av_strdup(path.c_str());
  v.format->opaque = &v;
  v.format->io_open = [](AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) -> int {
    auto* impl = static_cast<Impl*>(s->opaque);
    // Only reading back is allowed here; the muxer writes through pb alone.
    if ((flags & AVIO_FLAG_WRITE) != 0 || impl == nullptr) return AVERROR(EPERM);
    impl->readers.push_back(std::make_unique<FdStream>(FdStream{impl->out.fd, 0}));
    *pb = fd_context(impl->readers.back().get(), false);
    return *pb != nullptr ? 0 : AVERROR(ENOMEM);
  };
  v.format->io_close2 = [](AVFormatContext*, AVIOContext* pb) -> int { return free_fd_context(pb); };
  AVDictionary* fopts = nullptr;
  if (mp4) av_dict_set(&fopts, "movflags", "+faststart", 0);  // index first: plays while it loads
  // WebM: the muxer itself moves Opus's priming samples before 0 (CodecDelay);
  // shifting every stream later as well would make the file that much longer.
  if (!mp4) av_dict_set(&fopts, "avoid_negative_ts", "disabled", 0);
  r = avformat_write_header(v.format, &fopts);
  av_dict_free(&fopts);
  if (r < 0) return failed("header", r);
  return true;
}

void VideoRecorder::add(pc::Clock time, const IndexedPicture& picture, const std::vector<std::uint8_t>& changed_rows,
                        const std::vector<pc::SpeakerEvent>& events) {
  Impl& v = *impl_;
  if (!v.error.empty()) return;
  // Frames before `time` still show the old picture, so they must go out before v.picture is
  // overwritten.
  v.video_until(time);
  v.sound_until(time, events, false);
  if (picture.width != v.video->width || picture.height != v.video->height) return v.fail("picture size changed");
  if (changed_rows.size() != std::size_t(picture.height)) return v.fail("picture rows");
  bool any = !v.have_picture;
  for (std::size_t y = 0; y < changed_rows.size() && !any; ++y) any = changed_rows[y] != 0;
  if (!any) return;
  // The encoder may still hold frames that share this buffer. If so, this makes a copy with the
  // same contents: frames already sent stay as they were, and unchanged rows carry over.
  int r = av_frame_make_writable(v.picture);
  if (r < 0) return v.fail("memory", r);
  // BT.709, limited range: from a table per palette entry, or for a filtered
  // picture from its exact colours; chroma is the mean of each 2x2 block.
  // Only row pairs with a changed row are done again.
  Yuv table[256];
  for (std::size_t i = 0; i < 256; ++i) table[i] = yuv_of(picture.palette[i]);
  const std::size_t w = std::size_t(picture.width);
  // True when there is no rgb plane, so the pixels are looked up in the palette table.
  const bool exact = picture.rgb.empty();
  v.rows[0].resize(w);
  v.rows[1].resize(w);
  for (int y = 0; y < picture.height; y += 2) {
    // One changed row redoes both, since chroma mixes them. The steps of two, here and across the
    // columns, rely on an even width and height.
    if (v.have_picture && !changed_rows[std::size_t(y)] && !changed_rows[std::size_t(y + 1)]) continue;
    for (int half = 0; half < 2; ++half) {
      const std::size_t at = std::size_t(y + half) * w;
      std::vector<Yuv>& row = v.rows[std::size_t(half)];
      if (exact) {
        for (std::size_t x = 0; x < w; ++x) row[x] = table[picture.pixels[at + x]];
      } else {
        for (std::size_t x = 0; x < w; ++x)
          row[x] = x > 0 && picture.rgb[at + x] == picture.rgb[at + x - 1] ? row[x - 1] : yuv_of(picture.rgb[at + x]);
      }
      // linesize can exceed the width because rows are padded for alignment.
      std::uint8_t* luma = v.picture->data[0] + std::ptrdiff_t(y + half) * v.picture->linesize[0];
      for (std::size_t x = 0; x < w; ++x) luma[x] = row[x].y;
    }
    const std::vector<Yuv>& top = v.rows[0];
    const std::vector<Yuv>& bottom = v.rows[1];
    std::uint8_t* u = v.picture->data[1] + std::ptrdiff_t(y / 2) * v.picture->linesize[1];
    std::uint8_t* vv = v.picture->data[2] + std::ptrdiff_t(y / 2) * v.picture->linesize[2];
    for (std::size_t x = 0; x < w; x += 2) {
      // Four values in sixteenths add up to 64 times the mean, and + 32 rounds it. Four greys give
      // 4 * 2048 = 8192, then 8224 >> 6 = 128.
      u[x / 2] = std::uint8_t((top[x].cb + top[x + 1].cb + bottom[x].cb + bottom[x + 1].cb + 32) >> 6);
      vv[x / 2] = std::uint8_t((top[x].cr + top[x + 1].cr + bottom[x].cr + bottom[x + 1].cr + 32) >> 6);
    }
  }
  v.have_picture = true;
}

bool VideoRecorder::failed() const { return !impl_->error.empty(); }

bool VideoRecorder::finish(pc::Clock end, const std::vector<pc::SpeakerEvent>& events, std::string& error) {
  Impl& v = *impl_;
  if (v.format == nullptr || v.file == nullptr) {
    error = "video not open";
    return false;
  }
  if (!v.have_picture) v.fail("no picture");
  v.video_until(end);
  v.sound_until(end, events, true);
  // A null frame makes the encoder give out what it still holds, which must be written before the
  // trailer.
  v.encode(v.video, v.video_stream, nullptr);
  v.encode(v.audio, v.audio_stream, nullptr);
  if (v.error.empty()) {
    // For MP4 this also moves the index to the front, reading the file back through io_open, so pb
    // must still be open.
    const int r = av_write_trailer(v.format);
    if (r < 0) v.fail("trailer", r);
  }
  // Closed before commit, so buffered bytes reach the file and a late write error still leads to
  // discard().
  const int closed = free_fd_context(v.format->pb);
  if (closed < 0) v.fail("closing", closed);
  if (!v.error.empty()) {
    error = v.error;
    v.file->discard();
    return false;
  }
  return v.file->commit(error);
}

}  // namespace record
