// The animated GIF writer (see gif.h).
#include "gif.h"

#include <gif_lib.h>

#include "gif_lzw.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace record {
namespace {

constexpr long kMinDelay = 2;
constexpr long kMaxDelay = 65535;  // the delay field is 16 bits
constexpr std::size_t kWakeAt = 3;  // frames waiting

void merge_rows(std::vector<std::uint8_t>& into, const std::vector<std::uint8_t>& rows) {
  for (std::size_t i = 0; i < into.size() && i < rows.size(); ++i) into[i] |= rows[i];
}

// The first `count` colours of the palette (a power of two from 2 to 256).
ColorMapObject* colour_map(const Palette& p, int count = 256) {
  GifColorType colours[256];
  for (std::size_t i = 0; i < std::size_t(count); ++i) {
    colours[i].Red = GifByteType(p[i] >> 16);
    colours[i].Green = GifByteType(p[i] >> 8);
    colours[i].Blue = GifByteType(p[i]);
  }
  return GifMakeMapObject(count, colours);
}

// An image's own colour table holding only the colours its pixels use,
// renumbered from 0 in the order of their indices, in the smallest power of
// two (at least 2): three bytes an entry, and fewer entries also start the
// compressed codes shorter. `transparent` is renumbered with them.
ColorMapObject* compact_map(const Palette& p, std::vector<std::uint8_t>& pixels, int& transparent) {
  std::array<std::uint8_t, 256> seen{};
  for (const std::uint8_t v : pixels) seen[v] = 1;
  if (transparent >= 0) seen[std::size_t(transparent)] = 1;
  std::array<std::uint8_t, 256> to{};
  Palette colours{};
  int n = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    if (seen[i] == 0) continue;
    to[i] = std::uint8_t(n);
    colours[std::size_t(n++)] = p[i];
  }
  for (std::uint8_t& v : pixels) v = to[v];
  if (transparent >= 0) transparent = to[std::size_t(transparent)];
  int count = 2;
  while (count < n) count *= 2;
  return colour_map(colours, count);
}

// Bits of the highest index among the pixels and `transparent` (at least 2).
int code_bits(const std::vector<std::uint8_t>& pixels, int transparent) {
  int highest = std::max(transparent, 0);
  for (const std::uint8_t v : pixels) highest = std::max(highest, int(v));
  int bits = 2;
  while ((1 << bits) <= highest) ++bits;
  return bits;
}

// Where the global colour table starts: after the signature and the screen descriptor.
constexpr long kGlobalTableOffset = 13;

}  // namespace

long hundredths(pc::Clock t) { return long((t * 100 + pc::kPitHz / 2) / pc::kPitHz); }

int file_output(GifFileType* gif, const GifByteType* bytes, int n) {
  return int(std::fwrite(bytes, 1, std::size_t(n), static_cast<std::FILE*>(gif->UserData)));
}

int memory_output(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* buffer = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  buffer->insert(buffer->end(), bytes, bytes + n);
  return n;
}

GifRecorder::GifRecorder(int threads)
    : thread_count_(threads > 0 ? threads : std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 6)) {}

GifRecorder::~GifRecorder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
  if (gif_ != nullptr) {
    int err = 0;
    EGifCloseFile(gif_, &err);
  }
  if (out_ != nullptr) std::fclose(out_);
}

void GifRecorder::fail(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error_.empty()) error_ = "cannot write " + file_->path() + ": " + what;
}

bool GifRecorder::failed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !error_.empty();
}

bool GifRecorder::open(const std::string& path, Size size, std::string& error) {
  file_ = std::make_unique<OutputFile>(path);
  if (!file_->open(error)) return false;
  out_ = file_->stream(error);
  if (out_ == nullptr) return false;
  int err = 0;
  gif_ = EGifOpen(out_, file_output, &err);
  if (gif_ == nullptr) {
    error = "cannot write " + path + ": " + GifErrorString(err);
    return false;
  }
  EGifSetGifVersion(gif_, true);
  size_ = size;
  for (int i = 0; i < thread_count_; ++i) threads_.emplace_back([this] { work(); });
  return true;
}

// The indices and their colours only (a filtered picture's exact colours are
// not kept), in `to`'s buffer.
void GifRecorder::keep(IndexedPicture& to, const IndexedPicture& shown) {
  to.width = shown.width;
  to.height = shown.height;
  to.pixels.assign(shown.pixels.begin(), shown.pixels.end());
  to.palette = shown.palette;
  to.rgb.clear();
}

// A copy as keep() makes, in the buffer of a frame already written: no new
// memory for every frame.
GifRecorder::Held GifRecorder::held(long start, const IndexedPicture& shown, std::vector<std::uint8_t> dirty) {
  Held h{start, {}, std::move(dirty)};
  if (!spare_.empty()) {
    h.picture.pixels = std::move(spare_.back());
    spare_.pop_back();
  }
  keep(h.picture, shown);
  return h;
}

void GifRecorder::add(pc::Clock time, const IndexedPicture& picture, const std::vector<std::uint8_t>& changed_rows) {
  // The first frame starts the GIF at 0, whenever the first picture came.
  const long c = held_.empty() && !deferred_ ? 0 : hundredths(time);
  if (held_.empty()) {
    push(held(0, picture, std::vector<std::uint8_t>(std::size_t(picture.height), 1)));
    return;
  }
  const long last = held_.back().start;
  if (c < last + kMinDelay) {
    if (deferred_) {
      keep(deferred_->picture, picture);
      merge_rows(deferred_->dirty, changed_rows);
    } else {
      deferred_ = held(0, picture, changed_rows);
    }
    return;
  }
  if (deferred_) {
    // The screen at last + 2 was the deferred picture, unless this one came then.
    Held d = std::move(*deferred_);
    deferred_.reset();
    if (c == last + kMinDelay) {
      merge_rows(d.dirty, changed_rows);
      keep(d.picture, picture);
      d.start = c;
      push(std::move(d));
      return;
    }
    d.start = last + kMinDelay;
    push(std::move(d));
    if (c < last + 2 * kMinDelay) {
      deferred_ = held(0, picture, changed_rows);
      return;
    }
  }
  push(held(c, picture, changed_rows));
}

void GifRecorder::push(Held h) {
  held_.push_back(std::move(h));
  if (held_.size() > 2) {
    write(held_[0], held_[1].start - held_[0].start);
    spare_.push_back(std::move(held_[0].picture.pixels));
    held_.pop_front();
  }
}

bool GifRecorder::finish(pc::Clock end, std::string& error) {
  if (gif_ == nullptr) {
    error = "GIF not open";
    return false;
  }
  const long end_cs = hundredths(end);
  if (held_.empty()) {
    fail("no picture");
  } else {
    if (deferred_) {
      Held d = std::move(*deferred_);
      deferred_.reset();
      if (end_cs > held_.back().start + kMinDelay) {
        d.start = held_.back().start + kMinDelay;
        push(std::move(d));
      } else {
        merge_rows(held_.back().dirty, d.dirty);
        held_.back().picture = std::move(d.picture);
      }
    }
    // A last frame shorter than the minimum starts earlier, or is merged into
    // the one before (which then shows the last picture).
    if (held_.size() == 2 && end_cs - held_.back().start < kMinDelay) {
      if (end_cs - kMinDelay - held_[0].start >= kMinDelay) {
        held_.back().start = end_cs - kMinDelay;
      } else {
        merge_rows(held_[0].dirty, held_[1].dirty);
        held_[0].picture = std::move(held_[1].picture);
        held_.pop_back();
      }
    }
    for (std::size_t i = 0; i < held_.size(); ++i)
      write(held_[i], (i + 1 < held_.size() ? held_[i + 1].start : end_cs) - held_[i].start);
    held_.clear();
  }
  ready_.notify_all();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
  }
  int err = 0;
  const int closed = EGifCloseFile(gif_, &err);  // the trailer
  gif_ = nullptr;
  if (closed != GIF_OK) fail(GifErrorString(err));
  if (have_global_) {
    std::uint8_t table[768];
    for (std::size_t i = 0; i < 256; ++i) {
      table[3 * i] = std::uint8_t(global_[i] >> 16);
      table[3 * i + 1] = std::uint8_t(global_[i] >> 8);
      table[3 * i + 2] = std::uint8_t(global_[i]);
    }
    if (std::fflush(out_) != 0 || std::fseek(out_, kGlobalTableOffset, SEEK_SET) != 0 ||
        std::fwrite(table, 1, sizeof table, out_) != sizeof table)
      fail(std::strerror(errno));
  }
  const bool flushed = std::fclose(out_) == 0;
  out_ = nullptr;
  if (!flushed) fail(std::strerror(errno));
  if (!error_.empty()) {
    error = error_;
    file_->discard();
    return false;
  }
  return file_->commit(error);
}

void GifRecorder::write(const Held& h, long delay) {
  const IndexedPicture& pic = h.picture;
  if (pic.width != size_.width || pic.height != size_.height) {
    fail("picture size changed");
    return;
  }
  const std::size_t w = std::size_t(size_.width);
  int left = 0, top = 0, right = size_.width - 1, bottom = size_.height - 1;
  if (!header_written_) {
    header_written_ = true;
    // A placeholder: the global table is the first palette that stays for
    // two frames, written over this one when the file is complete.
    ColorMapObject* map = colour_map(pic.palette);
    const bool ok = EGifPutScreenDesc(gif_, size_.width, size_.height, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    // Played in a loop, as shared animations are.
    static const GifByteType kLoop[] = {1, 0, 0};
    if (!ok || EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK || EGifPutExtensionBlock(gif_, 3, kLoop) != GIF_OK ||
        EGifPutExtensionTrailer(gif_) != GIF_OK) {
      fail(GifErrorString(gif_->Error));
      return;
    }
  } else {
    // One pass over the rows that may have changed: which pixels differ from
    // what is shown (the last frame written: diff_), the indices they use and
    // their rectangle. Under the same palette the indices are compared.
    diff_.resize(last_.pixels.size());
    for (auto& u : used_) u.fill(0);
    const bool same_palette = pic.palette == last_.palette;
    left = size_.width;
    right = -1;
    top = -1;
    for (int y = 0; y < size_.height; ++y) {
      if (!h.dirty[std::size_t(y)]) continue;
      const std::uint8_t* p = pic.pixels.data() + std::size_t(y) * w;
      const std::uint8_t* l = last_.pixels.data() + std::size_t(y) * w;
      std::uint8_t* d = diff_.data() + std::size_t(y) * w;
      if (same_palette) {
        for (std::size_t x = 0; x < w; ++x) d[x] = p[x] != l[x];
      } else {
        for (std::size_t x = 0; x < w; ++x) d[x] = pic.palette[p[x]] != last_.palette[l[x]];
      }
      const void* first = std::memchr(d, 1, w);
      if (first == nullptr) continue;
      const int x0 = int(static_cast<const std::uint8_t*>(first) - d);
      int x1 = size_.width - 1;
      while (!d[x1]) --x1;
      // No branch (the pixels are noise), and neighbours (often the same
      // index) marked in tables of their own, so no mark waits for the last.
      int x = x0;
      for (; x + 3 <= x1; x += 4) {
        used_[0][p[x]] |= d[x];
        used_[1][p[x + 1]] |= d[x + 1];
        used_[2][p[x + 2]] |= d[x + 2];
        used_[3][p[x + 3]] |= d[x + 3];
      }
      for (; x <= x1; ++x) used_[0][p[x]] |= d[x];
      left = std::min(left, x0);
      right = std::max(right, x1);
      if (top < 0) top = y;
      bottom = y;
    }
  }
  if (!have_global_ && frames_queued_ > 0 && pic.palette == last_.palette) {
    global_ = pic.palette;
    have_global_ = true;
  }
  const bool changed = frames_queued_ == 0 || top >= 0;
  if (!changed) left = right = top = bottom = 0;  // nothing changed: one pixel as it is
  Image im = image_of(left, top, right - left + 1, bottom - top + 1, pic, std::min(delay, kMaxDelay));
  if (frames_queued_ > 0 && changed) {
    // Pixels of the rectangle that stay as they are become transparent, with
    // an index no changed pixel needs: long runs of one index compress well.
    int free = 0;
    const auto used = [&](int i) {
      return (used_[0][std::size_t(i)] | used_[1][std::size_t(i)] | used_[2][std::size_t(i)] | used_[3][std::size_t(i)]) != 0;
    };
    while (free < 256 && used(free)) ++free;
    if (free < 256) {
      im.transparent = free;
      const std::size_t rect_w = std::size_t(right - left + 1);
      for (int y = top; y <= bottom; ++y) {
        std::uint8_t* out = im.pixels.data() + std::size_t(y - top) * rect_w;
        if (!h.dirty[std::size_t(y)]) {
          std::memset(out, free, rect_w);
          continue;
        }
        const std::uint8_t* d = diff_.data() + std::size_t(y) * w + std::size_t(left);
        const std::uint8_t f = std::uint8_t(free);
        for (std::size_t x = 0; x < rect_w; ++x) out[x] = d[x] ? out[x] : f;
      }
    }
  }
  // What is shown now: this picture, everywhere.
  if (frames_queued_ == 0) {
    last_ = pic;
  } else {
    for (int y = 0; y < size_.height; ++y)
      if (h.dirty[std::size_t(y)])
        std::memcpy(last_.pixels.data() + std::size_t(y) * w, pic.pixels.data() + std::size_t(y) * w, w);
    last_.palette = pic.palette;
  }
  ++frames_queued_;
  Job job;
  job.images.push_back(std::move(im));
  // Longer than one delay field holds: frames of one unchanged pixel follow.
  for (delay -= kMaxDelay; delay > 0; delay -= kMaxDelay)
    job.images.push_back(image_of(0, 0, 1, 1, pic, std::min(delay, kMaxDelay)));
  queue(std::move(job));
}

GifRecorder::Image GifRecorder::image_of(int left, int top, int width, int height, const IndexedPicture& pic,
                                         long delay) const {
  Image im;
  im.left = left;
  im.top = top;
  im.width = width;
  im.height = height;
  im.delay = delay;
  im.local = !have_global_ || pic.palette != global_;
  im.palette = pic.palette;
  im.pixels.resize(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(im.pixels.data() + std::size_t(y) * std::size_t(width),
                pic.pixels.data() + std::size_t(top + y) * std::size_t(pic.width) + std::size_t(left),
                std::size_t(width));
  return im;
}

void GifRecorder::queue(Job job) {
  std::unique_lock<std::mutex> lock(mutex_);
  space_.wait(lock, [&] { return jobs_.size() + done_.size() < std::size_t(thread_count_) * 4; });
  job.seq = next_seq_++;
  jobs_.push_back(std::move(job));
  // A sleeping worker is woken once a few frames wait (waking one costs
  // about as much as compressing a small frame); a worker that completes
  // a frame takes the next without sleeping, and finish() wakes them all.
  if (jobs_.size() >= kWakeAt) ready_.notify_one();
}

void GifRecorder::work() {
  std::vector<std::uint8_t> buffer, lzw;
  int err = 0;
  GifFileType* gif = EGifOpen(&buffer, memory_output, &err);
  bool ok = gif != nullptr;
  if (ok) {
    EGifSetGifVersion(gif, true);
    // A colour table so that giflib takes images without one of their own;
    // the header goes nowhere.
    ColorMapObject* map = colour_map(Palette{});
    ok = EGifPutScreenDesc(gif, size_.width, size_.height, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
  }
  if (!ok) fail("cannot start the compressor");
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
    }
    buffer.clear();  // drops the header this writer made, or the last frame
    for (Image& im : job.images) {
      if (!ok) break;
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSE_DO_NOT;
      gcb.UserInputFlag = false;
      gcb.DelayTime = int(im.delay);
      std::vector<std::uint8_t>& pixels = im.pixels;
      int transparent = im.transparent;
      ColorMapObject* map = im.local ? compact_map(im.palette, pixels, transparent) : nullptr;
      const int code_size = map != nullptr ? std::max(2, map->BitsPerPixel) : code_bits(pixels, transparent);
      // Under the global table the compressed codes start as short as the
      // highest index used allows (giflib takes their size from the screen's
      // table, which this writer's header never leaves the worker).
      if (map == nullptr) {
        gif->SColorMap->BitsPerPixel = code_size;
        // giflib drops the last image's own table here without freeing it.
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
      }
      gcb.TransparentColor = transparent;
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
           EGifPutImageDesc(gif, im.left, im.top, im.width, im.height, false, map) == GIF_OK;
      if (map != nullptr) GifFreeMapObject(map);
      if (ok) {
        // The codes are our own: giflib clears the code table only when it is
        // full, gif_lzw where that is measured to pay.
        gif_lzw(pixels.data(), pixels.size(), code_size, lzw, gif_lzw_trial(im.width));
        ok = gif_put_codes(gif, code_size, lzw);
      }
      if (!ok) fail(GifErrorString(gif->Error));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_[job.seq] = buffer;
      // Frames go to the file in order, by whichever worker completes the next one.
      for (auto it = done_.begin(); it != done_.end() && it->first == next_write_; it = done_.erase(it)) {
        if (std::fwrite(it->second.data(), 1, it->second.size(), out_) != it->second.size() && error_.empty())
          error_ = "cannot write " + file_->path() + ": " + std::strerror(errno);
        ++next_write_;
      }
      --busy_;
      if (jobs_.empty() && busy_ == 0) idle_.notify_all();
    }
    space_.notify_all();
  }
  if (gif != nullptr) EGifCloseFile(gif, &err);
}

}  // namespace record
