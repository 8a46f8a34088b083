// Generates the intro's built-in picture: a random-dot image of the kind used
// for stereograms, hiding the group's name in depth. Every pixel is one of the
// colours 1-32, spread nearly evenly; most of each row repeats at a distance of
// 40 pixels, and where the letters stand (hidden_word.h) the repeat distance is
// shorter, so a viewer who looks "through" the screen sees them float in front
// of the dots.
// The output is deterministic.
//
//   picgen OUT.cpp [PREVIEW.ppm]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hidden_word.h"
#include "kelvast/options.h"

namespace {

constexpr char kUsage[] =
    "usage: picgen OUT.cpp [PREVIEW.ppm]\n"
    "       picgen --help | --version\n"
    "Writes the intro's built-in picture as C++ source to OUT.cpp, and as a PPM\n"
    "image to PREVIEW.ppm when given. The output is always the same.\n"
    "Exit code: 0 written, 1 a file cannot be written, 2 a wrong argument.\n";

using hidden_word::kFarSeparation;
using hidden_word::kHeight;
using hidden_word::kNearSeparation;
using hidden_word::kWidth;
constexpr int kColours = 32;

// xorshift64*: a fixed seed gives the same picture on every build.
struct Random {
  std::uint64_t s = 0x6B656C7661737431ull;
  std::uint32_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return std::uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
  }
  double unit() { return next() / 4294967296.0; }
};

// 1 where the name stands out, 0 on the background plane.
std::vector<std::uint8_t> depth_map() {
  std::vector<std::uint8_t> depth = hidden_word::mask();
  for (std::uint8_t& d : depth) d = d != 0;
  return depth;
}

// Dots: coarse blobs with fine grain, ranked into 32 equally
// common colours so the dots keep some texture yet spread evenly.
// `w` columns wide (the lattice wraps across them).
std::vector<std::uint8_t> dots(Random& rnd, int w) {
  std::vector<double> fine(std::size_t(w * kHeight));
  for (double& v : fine) v = rnd.unit();
  std::vector<double> value(fine.size());
  constexpr int cw = 5, ch = 4;  // coarse lattice
  std::vector<double> coarse(std::size_t((w / cw) * (kHeight / ch + 2)));
  for (double& v : coarse) v = rnd.unit();
  auto lattice = [&](int gx, int gy) { return coarse[std::size_t(gy * (w / cw) + ((gx % (w / cw)) + (w / cw)) % (w / cw))]; };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < w; ++x) {
      const double fx = double(x) / cw, fy = double(y) / ch;
      const int gx = int(fx), gy = int(fy);
      const double tx = fx - gx, ty = fy - gy;
      const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
      const double top = lattice(gx, gy) * (1 - sx) + lattice(gx + 1, gy) * sx;
      const double bottom = lattice(gx, gy + 1) * (1 - sx) + lattice(gx + 1, gy + 1) * sx;
      const double blob = top * (1 - sy) + bottom * sy;
      value[std::size_t(y * w + x)] = 0.55 * blob + 0.45 * fine[std::size_t(y * w + x)];
    }
  std::vector<std::size_t> order(value.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return value[a] < value[b]; });
  std::vector<std::uint8_t> strip(value.size());
  for (std::size_t rank = 0; rank < order.size(); ++rank)
    strip[order[rank]] = std::uint8_t(1 + rank * kColours / order.size());
  return strip;
}

// Each pixel repeats the one a separation to its left: its own depth's. A
// background pixel whose partner a letter pixel 7 to its left already repeats
// (just right of a letter, where the letter hides the background from the
// left eye) gets a fresh dot instead. Otherwise that partner would repeat at
// both distances, and so would everything copied from it: the eyes could
// take those dots for either plane, which ate holes into the letters after
// the first and left echoes of them beside.
std::vector<std::uint8_t> pixels() {
  Random rnd;
  const std::vector<std::uint8_t> depth = depth_map();
  const std::vector<std::uint8_t> strip = dots(rnd, kFarSeparation);
  const std::vector<std::uint8_t> fresh = dots(rnd, kWidth);
  std::vector<std::uint8_t> out(kWidth * kHeight);
  constexpr int kStep = kFarSeparation - kNearSeparation;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = out.data() + y * kWidth;
    const std::uint8_t* near = depth.data() + y * kWidth;
    for (int x = 0; x < kWidth; ++x) {
      const int sep = near[x] ? kNearSeparation : kFarSeparation;
      if (x < sep)
        row[x] = strip[std::size_t(y * kFarSeparation + x)];
      else if (!near[x] && near[x - kStep])
        row[x] = fresh[std::size_t(y * kWidth + x)];
      else
        row[x] = row[x - sep];
    }
  }
  return out;
}

struct Rgb {
  double r, g, b;
};

// Colours 1-32: a closed loop from deep blue through violet and teal to a pale
// sky tone at 32 (so the colours could be cycled without a seam). Colours
// 33-50: the scroller's glyphs, pale gold at the centre to deep red at the
// corners. Entry 0 is black; the rest stay black.
std::array<std::uint8_t, 768> palette() {
  std::array<std::uint8_t, 768> pal{};
  auto put = [&](int i, Rgb c) {
    pal[std::size_t(3 * i)] = std::uint8_t(std::lround(std::clamp(c.r, 0.0, 63.0)));
    pal[std::size_t(3 * i + 1)] = std::uint8_t(std::lround(std::clamp(c.g, 0.0, 63.0)));
    pal[std::size_t(3 * i + 2)] = std::uint8_t(std::lround(std::clamp(c.b, 0.0, 63.0)));
  };
  const Rgb loop[] = {{3, 3, 14}, {12, 5, 30}, {30, 8, 42}, {46, 14, 46}, {18, 22, 50}, {6, 40, 48}, {30, 54, 60}, {54, 60, 63}};
  constexpr int keys = int(std::size(loop));
  for (int i = 0; i < kColours; ++i) {
    // Colour 32 sits on the brightest key; 1 follows it round the loop.
    const double t = double((i + 1) % kColours) * keys / kColours;
    const int k = int(t);
    const double f = t - k, s = f * f * (3 - 2 * f);
    const Rgb a = loop[(k + 7) % keys], b = loop[k % keys];
    put(i + 1, {a.r + (b.r - a.r) * s, a.g + (b.g - a.g) * s, a.b + (b.b - a.b) * s});
  }
  const Rgb text[] = {{63, 63, 52}, {63, 56, 20}, {63, 40, 8}, {58, 20, 6}, {44, 6, 10}};
  constexpr int tkeys = int(std::size(text));
  for (int i = 33; i <= 50; ++i) {
    const double t = double(i - 33) / 17.0 * (tkeys - 1);
    const int k = std::min(int(t), tkeys - 2);
    const double f = t - k;
    const Rgb a = text[k], b = text[k + 1];
    put(i, {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f});
  }
  return pal;
}

struct Files {
  std::vector<std::string> names;  // OUT.cpp and the optional PREVIEW.ppm
};

constexpr kelvast::Command<Files> kCommand{
    "picgen", kUsage, {}, {}, [](Files& f, std::string_view arg) -> kelvast::Why {
      if (f.names.size() == 2) return "one argument too many: " + std::string(arg);
      f.names.emplace_back(arg);
      return {};
    }};

}  // namespace

int main(int argc, char** argv) {
  Files files;
  if (auto code = kelvast::parse_command_line(argc, argv, kCommand, files)) return *code;
  if (files.names.empty()) return kelvast::usage_error("picgen", "no output file named");
  const char* const out_path = files.names[0].c_str();
  const char* const preview_path = files.names.size() > 1 ? files.names[1].c_str() : nullptr;
  const std::vector<std::uint8_t> px = pixels();
  const std::array<std::uint8_t, 768> pal = palette();
  std::vector<std::uint8_t> record(10, 0);
  record.insert(record.end(), pal.begin(), pal.end());
  record.insert(record.end(), px.begin(), px.end());

  std::FILE* f = std::fopen(out_path, "w");
  if (f == nullptr) {
    std::perror(out_path);
    return 1;
  }
  std::fprintf(f, "// Generated by picgen: the intro's built-in picture.\n#include \"intro/data.h\"\n\n");
  std::fprintf(f, "namespace intro {\n\nconst std::uint8_t PictureImage[kPictureBytes] = {\n");
  for (std::size_t i = 0; i < record.size(); ++i)
    std::fprintf(f, "%u,%s", unsigned(record[i]), (i % 32 == 31) ? "\n" : "");
  std::fprintf(f, "\n};\n\n}  // namespace intro\n");
  if (std::fclose(f) != 0) {
    std::perror(out_path);
    return 1;
  }

  if (preview_path != nullptr) {
    std::FILE* p = std::fopen(preview_path, "wb");
    if (p == nullptr) {
      std::perror(preview_path);
      return 1;
    }
    std::fprintf(p, "P6\n%d %d\n255\n", kWidth, kHeight);
    for (std::uint8_t c : px)
      for (int k = 0; k < 3; ++k) std::fputc(int(pal[std::size_t(3 * c + k)]) * 255 / 63, p);
    std::fclose(p);
  }
  return 0;
}
