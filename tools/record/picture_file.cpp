#include "picture_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>

#include "input_file.h"

namespace record {

namespace {

constexpr png_uint_32 kWidth = 320, kHeight = 200;
// Bounds on what libpng may allocate for one chunk and on how many ancillary
// chunks it keeps; the chunks that carry text or profiles are skipped anyway.
constexpr png_alloc_size_t kChunkMallocMax = 1 << 20;
constexpr png_uint_32 kChunkCacheMax = 32;

std::uint32_t be32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

struct Chunk {
  std::size_t offset;  // of its length field
  std::size_t size;    // length, type, data and CRC
  char type[5];
};

std::string at(std::size_t offset) { return "offset " + std::to_string(offset) + ": "; }

// The chunks up to IEND, each wholly inside the file, IHDR first. Empty with
// `why` (offset and reason) when the file is cut short or not a PNG.
bool walk_chunks(const std::string& b, std::vector<Chunk>& chunks, std::string& why) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) {
    why = at(0) + "not a PNG file";
    return false;
  }
  for (std::size_t pos = 8;;) {
    if (pos == b.size()) {
      why = at(pos) + "the file ends before its IEND chunk (cut short?)";
      return false;
    }
    if (b.size() - pos < 8) {
      why = at(pos) + "the file ends inside a chunk header (cut short?)";
      return false;
    }
    Chunk c{pos, 0, {}};
    std::memcpy(c.type, b.data() + pos + 4, 4);
    c.type[4] = '\0';
    for (int i = 0; i < 4; ++i) {
      const char ch = c.type[i];
      if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) {
        why = at(pos + 4) + "not a chunk type (four letters)";
        return false;
      }
    }
    const std::uint32_t length = be32(b, pos);
    if (length > 0x7FFFFFFFu) {
      why = at(pos) + "the " + c.type + " chunk claims " + std::to_string(length) + " bytes, more than a chunk may hold";
      return false;
    }
    if (length + std::size_t(12) > b.size() - pos) {
      why = at(pos) + "the " + c.type + " chunk claims " + std::to_string(length) + " bytes, past the end of the file (" +
            std::to_string(b.size()) + " bytes)";
      return false;
    }
    if (chunks.empty() && (std::strcmp(c.type, "IHDR") != 0 || length != 13)) {
      why = at(pos) + "the first chunk is " + c.type + " of " + std::to_string(length) + " bytes, not the 13-byte IHDR";
      return false;
    }
    c.size = length + std::size_t(12);
    chunks.push_back(c);
    pos += c.size;
    if (std::strcmp(c.type, "IEND") == 0) return true;
  }
}

struct Decoded {
  bool paletted = false;
  bool done = false;  // every pixel is in
  int last_pass = 0;
  std::size_t row_bytes = 0;
  std::vector<std::uint8_t> bytes;  // one index (paletted) or RGB triple per pixel
  std::vector<std::uint8_t> palette;
  const Chunk* chunk = nullptr;  // the one being decoded
  const Chunk* last_idat = nullptr;
  char message[200] = {};
  // The first complaint libpng let pass (a damaged stream in a progressive
  // read is one), and in which chunk: the reason when the pixels end early.
  const Chunk* warned_in = nullptr;
  char warning[200] = {};
};

extern "C" void on_png_error(png_structp png, png_const_charp text) {
  auto* d = static_cast<Decoded*>(png_get_error_ptr(png));
  std::snprintf(d->message, sizeof d->message, "%s", text);
  png_longjmp(png, 1);
}
extern "C" void on_png_warning(png_structp png, png_const_charp text) {
  auto* d = static_cast<Decoded*>(png_get_error_ptr(png));
  if (d->warned_in != nullptr || d->chunk == nullptr) return;
  d->warned_in = d->chunk;
  std::snprintf(d->warning, sizeof d->warning, "%s", text);
}

extern "C" void on_png_info(png_structp png, png_infop info) {
  auto* d = static_cast<Decoded*>(png_get_progressive_ptr(png));
  const int type = png_get_color_type(png, info);
  d->paletted = type == PNG_COLOR_TYPE_PALETTE;
  if (d->paletted) {
    png_colorp colours = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &colours, &n);
    for (int i = 0; i < n; ++i) d->palette.insert(d->palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    png_set_packing(png);
  } else {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
  }
  d->last_pass = png_set_interlace_handling(png) - 1;
  png_read_update_info(png, info);
  d->row_bytes = png_get_rowbytes(png, info);
  if (d->row_bytes != kWidth * (d->paletted ? 1 : 3)) png_error(png, "unexpected row layout");
  d->bytes.assign(d->row_bytes * kHeight, 0);
}

extern "C" void on_png_row(png_structp png, png_bytep row, png_uint_32 number, int pass) {
  auto* d = static_cast<Decoded*>(png_get_progressive_ptr(png));
  if (d->done || number >= kHeight || d->bytes.empty()) return;
  // Interlaced passes are laid over what the earlier ones left; a row not
  // in this pass comes as null and keeps what it has.
  png_progressive_combine_row(png, d->bytes.data() + number * d->row_bytes, row);
  if (pass == d->last_pass && number == kHeight - 1) d->done = true;
}

// Feeds the chunks to libpng until the last pixel is in; only plain data
// lives in this frame across setjmp.
bool decode(const std::string& bytes, const std::vector<Chunk>& chunks, Decoded& d) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, kWidth, kHeight);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  // Unknown chunks, and every known one but IHDR, PLTE, tRNS, IDAT and IEND
  // (text, profiles, suggested palettes, ...), are skipped unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_progressive_read_fn(png, &d, on_png_info, on_png_row, nullptr);
  auto* data = reinterpret_cast<png_bytep>(const_cast<char*>(bytes.data()));
  png_process_data(png, info, data, 8);
  for (const Chunk& c : chunks) {
    if (d.done) break;  // what follows the pixels is never inflated
    d.chunk = &c;
    if (std::strcmp(c.type, "IDAT") == 0) d.last_idat = &c;
    png_process_data(png, info, data + c.offset, c.size);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!d.done && d.warned_in != nullptr) {
    d.chunk = d.warned_in;
    std::snprintf(d.message, sizeof d.message, "%s", d.warning);
  } else if (!d.done) {
    if (d.last_idat != nullptr) d.chunk = d.last_idat;
    std::snprintf(d.message, sizeof d.message, "%s", d.last_idat ? "the compressed pixels end early" : "no pixels (IDAT)");
  }
  return d.done;
}

}  // namespace

bool read_picture_png_bytes(const std::string& name, const std::string& bytes, std::vector<std::uint8_t>& pixels,
                            std::vector<std::uint8_t>& palette_rgb, std::string& error) {
  std::vector<Chunk> chunks;
  std::string why;
  if (!walk_chunks(bytes, chunks, why)) {
    error = name + ": " + why;
    return false;
  }
  // Named before libpng sees it: every other size gets the same message.
  const std::uint32_t width = be32(bytes, 16), height = be32(bytes, 20);
  if (width != kWidth || height != kHeight) {
    error = name + ": the picture is " + std::to_string(width) + "x" + std::to_string(height) +
            "; the intro shows 320x200";
    return false;
  }
  Decoded d;
  if (!decode(bytes, chunks, d)) {
    const Chunk& c = d.chunk != nullptr ? *d.chunk : chunks.back();
    error = name + ": " + at(c.offset) + "the " + c.type + " chunk: " + (d.message[0] ? d.message : "cannot be decoded");
    return false;
  }
  if (d.paletted) {
    const std::size_t entries = d.palette.size() / 3;
    for (std::size_t i = 0; i < d.bytes.size(); ++i) {
      if (d.bytes[i] >= entries) {
        error = name + ": pixel " + std::to_string(i % kWidth) + "," + std::to_string(i / kWidth) + " uses colour " +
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
  for (std::size_t i = 0; i < d.bytes.size(); i += 3) {
    const std::uint32_t rgb = std::uint32_t(d.bytes[i]) << 16 | std::uint32_t(d.bytes[i + 1]) << 8 | d.bytes[i + 2];
    if (index.emplace(rgb, 0).second) order.push_back(rgb);
  }
  if (order.size() > 256) {
    error = name + ": the picture has " + std::to_string(order.size()) + " colours; at most 256 fit the palette";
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
  const std::size_t count = d.bytes.size() / 3;
  pixels.resize(count);
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint8_t* c = d.bytes.data() + 3 * p;
    pixels[p] = index[std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2]];
  }
  return true;
}

bool read_picture_png(const std::string& path, std::vector<std::uint8_t>& pixels, std::vector<std::uint8_t>& palette_rgb,
                      std::string& error) {
  std::string bytes;
  return read_whole_file(path, kPictureLimit, bytes, error) &&
         read_picture_png_bytes(path, bytes, pixels, palette_rgb, error);
}

}  // namespace record
