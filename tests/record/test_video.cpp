// Video with the speaker's sound, decoded again: both streams, the asked
// duration, the tone where it sounded, the picture's colours, and the same
// bytes from the same input.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <filesystem>
#include <fstream>

#include "video.h"

namespace {

// Checks recorded videos end to end: make() feeds a synthetic one-second run to the recorder,
// decode() reads the file back through libavformat and libavcodec, and the parameterised test
// compares the two. Decoded gathers what the assertions need, with one mean luma value per picture
// and the sound as one flat run of samples, so that a time in seconds can be turned into an index.
// The frame rate of 0 used by some cases selects the machine's own rate. A separate test covers
// choosing the container from the file name.
constexpr record::Size kSize{64, 48};

// Only one palette entry is set and every pixel uses it, so the whole picture has that colour.
record::IndexedPicture flat(std::uint8_t index, std::uint32_t colour) {
  record::IndexedPicture p;
  p.width = kSize.width;
  p.height = kSize.height;
  p.pixels.assign(std::size_t(kSize.width * kSize.height), index);
  p.palette.fill(0);
  p.palette[index] = colour;
  return p;
}

// The added half makes the conversion to a whole tick count round to the nearest tick instead of
// down.
pc::Clock at_seconds(double s) { return pc::Clock(s * pc::kPitHz + 0.5); }

// One second: white then black from 0.5 s; a 440 Hz tone from 0.25 s to 0.75 s.
void make(const std::string& path, int fps) {
  record::VideoRecorder video;
  std::string error;
  ASSERT_TRUE(video.open(path, record::VideoOptions{kSize, fps}, error)) << error;
  // The second value is the tone's period in clock ticks, the clock rate divided by 440. The flag
  // switches the tone on, then off.
  const std::vector<pc::SpeakerEvent> events = {{at_seconds(0.25), std::uint16_t(pc::kPitHz / 440), true},
                                                {at_seconds(0.75), std::uint16_t(pc::kPitHz / 440), false}};
  // One entry per picture row: all marks every row as changed, none marks no row.
  const std::vector<std::uint8_t> all(kSize.height, 1), none(kSize.height, 0);
  for (std::uint64_t n = 0; pc::frame_start(n) < at_seconds(1); ++n) {
    const pc::Clock t = pc::frame_start(n);
    // The events known by then.
    std::vector<pc::SpeakerEvent> known;
    for (const auto& e : events)
      if (e.time <= t) known.push_back(e);
    const bool white = t < at_seconds(0.5);
    // True for the first frame and for the first one at or after 0.5 s. Testing n == 0 first also
    // keeps n - 1 from wrapping round, since n is unsigned.
    const bool change = n == 0 || (t >= at_seconds(0.5) && pc::frame_start(n - 1) < at_seconds(0.5));
    video.add(t, white ? flat(7, 0xFFFFFF) : flat(9, 0x000000), change ? all : none, known);
  }
  ASSERT_TRUE(video.finish(at_seconds(1), events, error)) << error;
}

struct Decoded {
  int streams = 0;
  double seconds = 0;  // of the file, as the container says
  int frames = 0;
  std::vector<double> luma;  // mean luma of each frame
  std::vector<float> sound;  // mono samples at 48 kHz
};

// Reads only the first data plane, which holds the entire signal for mono sound whether the format
// is planar or interleaved. 16-bit samples are scaled to the same -1 to 1 range as the float ones,
// so rms() thresholds hold for either.
float sample(const AVFrame* f, int i) {
  switch (f->format) {
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float*>(f->data[0])[i];
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      return float(reinterpret_cast<const std::int16_t*>(f->data[0])[i]) / 32768.0f;
    default:
      ADD_FAILURE() << "sample format " << f->format;
      return 0;
  }
}

Decoded decode(const std::string& path) {
  Decoded d;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return d;
  }
  avformat_find_stream_info(fmt, nullptr);
  d.streams = int(fmt->nb_streams);
  std::vector<AVCodecContext*> ctx(fmt->nb_streams, nullptr);
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[i]->codecpar->codec_id);
    ctx[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx[i], fmt->streams[i]->codecpar);
    avcodec_open2(ctx[i], codec, nullptr);
  }
  // The container's duration is counted in units of 1 / AV_TIME_BASE seconds.
  d.seconds = double(fmt->duration) / AV_TIME_BASE;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&](AVCodecContext* c) {
    // One packet may yield no frame or several, so this reads until the decoder reports that it
    // needs more input or has ended.
    while (avcodec_receive_frame(c, frame) >= 0) {
      if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
        ++d.frames;
        double sum = 0;
        // Rows are stepped by linesize, which may be larger than the width because of padding.
        // Plane 0 is the luma plane.
        for (int y = 0; y < frame->height; ++y)
          for (int x = 0; x < frame->width; ++x) sum += frame->data[0][y * frame->linesize[0] + x];
        d.luma.push_back(sum / (frame->width * frame->height));
      } else {
        for (int i = 0; i < frame->nb_samples; ++i) d.sound.push_back(sample(frame, i));
      }
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    AVCodecContext* c = ctx[std::size_t(pkt->stream_index)];
    avcodec_send_packet(c, pkt);
    av_packet_unref(pkt);
    drain(c);
  }
  for (AVCodecContext* c : ctx) {
    // A null packet marks the end of input and makes the decoder hand over frames it still holds;
    // without it the last frames could be missing from the counts.
    avcodec_send_packet(c, nullptr);
    drain(c);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  for (AVCodecContext*& c : ctx) avcodec_free_context(&c);
  avformat_close_input(&fmt);
  return d;
}

// The end is clamped to the samples present, and an empty window gives 0 instead of dividing by
// zero. From 0.35 to 0.65 s the window covers about 14400 samples.
double rms(const std::vector<float>& s, double from, double to) {
  const std::size_t a = std::size_t(from * 48000), b = std::min(s.size(), std::size_t(to * 48000));
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Case {
  const char* ext;
  int fps;
};

class Video : public testing::TestWithParam<Case> {};

TEST_P(Video, DecodesToTheRunWithItsSoundAndIsTheSameEachTime) {
  const Case c = GetParam();
  const auto dir = std::filesystem::temp_directory_path();
  // The process id keeps test processes running at the same time from sharing files.
  const std::string a = (dir / ("video_a_" + std::to_string(getpid()) + c.ext)).string();
  const std::string b = (dir / ("video_b_" + std::to_string(getpid()) + c.ext)).string();
  make(a, c.fps);
  make(b, c.fps);
  EXPECT_EQ(bytes_of(a), bytes_of(b)) << "the same run gives the same bytes";
  const Decoded d = decode(a);
  // Removed before the checks on the decoded data, so that a failing assertion leaves no files
  // behind.
  std::filesystem::remove(a);
  std::filesystem::remove(b);

  const double fps = c.fps > 0 ? c.fps : double(pc::kFrameDen) / double(pc::kFrameNum / pc::kPitHz);
  EXPECT_EQ(d.streams, 2);
  // Frames start at n / fps for each n from 0 while that is below one second, hence the rounding
  // up: 30 gives 30 frames, while a rate of 70.5 would give 71.
  EXPECT_EQ(d.frames, int(std::ceil(fps)));
  EXPECT_NEAR(d.seconds, 1.0, 1.0 / fps);
  EXPECT_NEAR(double(d.sound.size()) / 48000, 1.0, 1.0 / fps);
  ASSERT_EQ(d.luma.size(), std::size_t(d.frames));
  // White (235) in the first half, black (16) in the second, limited range.
  EXPECT_NEAR(d.luma[std::size_t(fps * 0.25)], 235, 3);
  EXPECT_NEAR(d.luma[std::size_t(fps * 0.75)], 16, 3);
  // The tone sounds between 0.25 s and 0.75 s only (after the decoders' delay).
  EXPECT_GT(rms(d.sound, 0.35, 0.65), 0.05);
  EXPECT_LT(rms(d.sound, 0.0, 0.2), 0.005);
  EXPECT_LT(rms(d.sound, 0.85, 1.0), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Containers, Video,
                         testing::Values(Case{".mp4", 0}, Case{".mp4", 30}, Case{".webm", 0}, Case{".webm", 60}),
                         [](const testing::TestParamInfo<Case>& i) {
                           // Skips the dot, which test names may not contain, giving names such as
                           // mp4_machine and webm_60.
                           return std::string(i.param.ext + 1) + "_" +
                                  (i.param.fps ? std::to_string(i.param.fps) : "machine");
                         });

// The extension is matched without regard to case, and just the last one counts: a dot in a
// directory name does no harm, a.mp4.gif is refused, and so is a bare mp4 with no dot.
TEST(Video, ContainerFromTheExtension) {
  record::Container c;
  EXPECT_TRUE(record::container_of("a.MP4", c));
  EXPECT_EQ(c, record::Container::Mp4);
  EXPECT_TRUE(record::container_of("dir.x/a.webm", c));
  EXPECT_EQ(c, record::Container::WebM);
  for (const char* bad : {"a.mkv", "mp4", "a.mp4.gif", ""}) EXPECT_FALSE(record::container_of(bad, c)) << bad;
}

}  // namespace
