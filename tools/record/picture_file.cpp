#include "picture_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <map>

namespace record {

namespace {

constexpr png_uint_32 kWidth = 320, kHeight = 200;

struct Decoded {
  bool paletted = false;
  std::vector<std::uint8_t> bytes;  // one index (paletted) or RGB triple per pixel
  std::vector<std::uint8_t> palette;
  char message[200] = {};
};

extern "C" void on_png_error(png_structp png, png_const_charp text) {
  auto* d = static_cast<Decoded*>(png_get_error_ptr(png));
  std::snprintf(d->message, sizeof d->message, "%s", text);
  png_longjmp(png, 1);
}
extern "C" void on_png_warning(png_structp, png_const_charp) {}

// Reads the file into `d`; only plain data lives in this frame across setjmp.
bool decode(std::FILE* f, Decoded& d, png_uint_32& width, png_uint_32& height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_set_user_limits(png, 4096, 4096);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  if (width != kWidth || height != kHeight) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;  // the caller names the size
  }
  const int type = png_get_color_type(png, info);
  d.paletted = type == PNG_COLOR_TYPE_PALETTE;
  if (d.paletted) {
    png_colorp colours = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &colours, &n);
    for (int i = 0; i < n; ++i) d.palette.insert(d.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    png_set_packing(png);
  } else {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
  }
  png_read_update_info(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  const std::size_t per_pixel = d.paletted ? 1 : 3;
  if (row_bytes != kWidth * per_pixel) png_error(png, "unexpected row layout");
  d.bytes.assign(row_bytes * kHeight, 0);
  for (png_uint_32 y = 0; y < kHeight; ++y) png_read_row(png, d.bytes.data() + y * row_bytes, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool read_picture_png(const std::string& path, std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& palette_rgb,
                      std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = path + ": cannot be read";
    return false;
  }
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, 8, f) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(f);
    error = path + ": offset 0: not a PNG file";
    return false;
  }
  std::rewind(f);
  Decoded d;
  png_uint_32 width = 0, height = 0;
  const bool ok = decode(f, d, width, height);
  std::fclose(f);
  if (!ok) {
    error = path + ": " + (d.message[0] ? d.message : "cannot be decoded");
    return false;
  }
  if (width != kWidth || height != kHeight) {
    error = path + ": the picture is " + std::to_string(width) + "x" + std::to_string(height) + "; the intro shows 320x200";
    return false;
  }
  if (d.paletted) {
    const std::size_t entries = d.palette.size() / 3;
    for (std::size_t i = 0; i < d.bytes.size(); ++i) {
      if (d.bytes[i] >= entries) {
        error = path + ": pixel " + std::to_string(i % kWidth) + "," + std::to_string(i / kWidth) + " uses colour " +
                std::to_string(d.bytes[i]) + ", beyond the palette's " + std::to_string(entries);
        return false;
      }
    }
    pixels = std::move(d.bytes);
    palette_rgb = std::move(d.palette);
    return true;
  }
  std::map<std::uint32_t, std::uint8_t> index;
  std::vector<std::uint32_t> order;
  std::size_t count = 0;
  for (std::size_t i = 0; i < d.bytes.size(); i += 3) {
    const std::uint32_t rgb = std::uint32_t(d.bytes[i]) << 16 | std::uint32_t(d.bytes[i + 1]) << 8 | d.bytes[i + 2];
    if (index.count(rgb) == 0) {
      index[rgb] = 0;
      order.push_back(rgb);
    }
    ++count;
  }
  if (order.size() > 256) {
    error = path + ": the picture has " + std::to_string(order.size()) + " colours; at most 256 fit the palette";
    return false;
  }
  // Colour 0 stays black and unused, unless all 256 entries are needed.
  const std::size_t first = order.size() == 256 ? 0 : 1;
  palette_rgb.assign(3 * (first + order.size()), 0);
  for (std::size_t k = 0; k < order.size(); ++k) {
    index[order[k]] = std::uint8_t(first + k);
    palette_rgb[3 * (first + k)] = std::uint8_t(order[k] >> 16);
    palette_rgb[3 * (first + k) + 1] = std::uint8_t(order[k] >> 8);
    palette_rgb[3 * (first + k) + 2] = std::uint8_t(order[k]);
  }
  pixels.resize(count);
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint8_t* c = d.bytes.data() + 3 * p;
    pixels[p] = index[std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2]];
  }
  return true;
}

}  // namespace record
