// Palette PNGs written for speed, and the pool of threads that writes them (see png_writer.h).
#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "output_file.h"

namespace record {
namespace {

// libpng's complaints are kept for the one line the caller writes, never printed.
extern "C" void on_png_write_error(png_structp png, png_const_charp text) {
  auto* message = static_cast<std::string*>(png_get_error_ptr(png));
  if (message->empty()) *message = text;
  png_longjmp(png, 1);
}
extern "C" void on_png_write_warning(png_structp, png_const_charp) {}

// Returns false on any libpng error, with libpng's reason in `message`;
// everything libpng allocates is freed.
bool encode(std::FILE* file, const IndexedPicture& pic, std::string& message) {
  // Made before libpng's error jump point, so that a jump back frees it.
  std::vector<png_byte> line(pic.rgb.empty() ? 0 : std::size_t(pic.width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, on_png_write_error, on_png_write_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Measured on the intro's and appform's frames: zlib's default strategy at
  // level 1 with no row filter gives a third of the bytes of run-length only
  // and is faster; the Up filter only adds bytes to these palette pictures.
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  // A filtered picture has more colours than a palette holds: RGB.
  const bool rgb = !pic.rgb.empty();
  png_set_IHDR(png, info, png_uint_32(pic.width), png_uint_32(pic.height), 8,
               rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_color colours[256];
  for (std::size_t i = 0; i < 256; ++i) {
    colours[i].red = png_byte(pic.palette[i] >> 16);
    colours[i].green = png_byte(pic.palette[i] >> 8);
    colours[i].blue = png_byte(pic.palette[i]);
  }
  if (!rgb) png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < pic.height; ++y) {
    const std::size_t at = std::size_t(y) * std::size_t(pic.width);
    if (!rgb) {
      png_write_row(png, pic.pixels.data() + at);
      continue;
    }
    for (std::size_t x = 0; x < std::size_t(pic.width); ++x) {
      const std::uint32_t c = pic.rgb[at + x];
      line[3 * x] = png_byte(c >> 16);
      line[3 * x + 1] = png_byte(c >> 8);
      line[3 * x + 2] = png_byte(c);
    }
    png_write_row(png, line.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_palette_png(const std::string& path, const IndexedPicture& picture, std::string& error) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height)) {
    error = "no picture for " + path;
    return false;
  }
  OutputFile out(path);
  if (!out.open(error)) return false;
  std::FILE* file = out.stream(error);
  if (file == nullptr) return false;
  // The reason of a failed write (a full disk) is the system's, else libpng's.
  errno = 0;
  std::string message;
  const bool encoded = encode(file, picture, message);
  int err = encoded ? 0 : errno;
  if (std::fclose(file) != 0 && err == 0) err = errno;
  if (!encoded || err != 0) {
    error = err != 0 ? out.failure(err) : "cannot write " + path + ": " + message;
    return false;
  }
  return out.commit(error);
}

PngWriterPool::PngWriterPool(int threads) : max_queued_(std::size_t(threads) * 2) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PngWriterPool::~PngWriterPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void PngWriterPool::write(std::string path, const IndexedPicture& picture) {
  std::unique_lock<std::mutex> lock(mutex_);
  space_.wait(lock, [&] { return jobs_.size() < max_queued_; });
  jobs_.push_back({std::move(path), picture});
  ready_.notify_one();
}

bool PngWriterPool::failed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !error_.empty();
}

bool PngWriterPool::finish(std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
  error = error_;
  return error_.empty();
}

void PngWriterPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
    }
    space_.notify_one();
    std::string error;
    // After a failure (a full disk) no more are written: one line tells why.
    const bool ok = failed() || write_palette_png(job.path, job.picture, error);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
      if (!ok && error_.empty()) error_ = error;
      if (jobs_.empty() && busy_ == 0) idle_.notify_all();
    }
  }
}

}  // namespace record
