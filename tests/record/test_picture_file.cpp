// The picture reader on files made here chunk by chunk: interlaced pictures,
// chunks past the end, sizes, skipped text chunks and data after the pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture_file.h"

namespace {

// Builds PNG files in memory, byte by byte, and checks what record::read_picture_png_bytes makes
// of them. picture() joins the signature and IHDR, a PLTE for paletted pictures, extra chunks, one
// IDAT and IEND; chunk() adds the length and check sum of each. index_at and kRgb define both the
// pixels written and the pixels expected back. The tests compare decoded colours, place bulky or
// broken data where the reader must not act on it, and match error messages with their offsets.
constexpr int kW = 320, kH = 200;

// Highest byte first, the order of numbers in a PNG. The brace list keeps zero bytes, so the
// string is four long even for 0.
std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  // The check sum covers the type and the data but not the length, and the length counts the data
  // alone: an empty IEND takes 4 + 4 + 0 + 4 = 12 bytes.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  return be32(std::uint32_t(data.size())) + body + be32(std::uint32_t(crc));
}

std::string deflated(const std::string& raw) {
  // Room for the worst case. compress then puts the real length in size, and out is cut to it so
  // that no zero bytes trail the stream.
  uLongf size = compressBound(uLong(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  out.resize(size);
  return out;
}

// The test picture: colour (x / 8 + y) % 7 at x,y.
std::uint8_t index_at(int x, int y) { return std::uint8_t((x / 8 + y) % 7); }
const std::uint8_t kRgb[7][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}, {200, 100, 50}, {1, 2, 3}};

// The filtered rows (filter 0) of the picture, whole or as the seven passes.
std::string raw_rows(bool rgb, bool interlaced) {
  static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x0, y0, dx, dy
  std::string raw;
  // Each interlace pass is a small picture of its own, with a filter byte before each row: the
  // first takes x 0, 8, ... 312 and y 0, 8, ... 192, so 25 rows of 1 + 40 bytes when paletted. A
  // plain picture is one pass with steps of 1.
  for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
    const int x0 = interlaced ? kPass[p][0] : 0, y0 = interlaced ? kPass[p][1] : 0;
    const int dx = interlaced ? kPass[p][2] : 1, dy = interlaced ? kPass[p][3] : 1;
    for (int y = y0; y < kH; y += dy) {
      raw += '\0';
      for (int x = x0; x < kW; x += dx) {
        const std::uint8_t i = index_at(x, y);
        if (rgb)
          raw.append({char(kRgb[i][0]), char(kRgb[i][1]), char(kRgb[i][2])});
        else
          raw += char(i);
      }
    }
  }
  return raw;
}

std::string header(std::uint32_t w, std::uint32_t h, bool rgb, bool interlaced) {
  // Depth 8, colour type 2 (RGB) or 3 (palette), compression 0, filter method 0, then the
  // interlace method. The 8-byte signature, 13 bytes of data and 12 around them end at offset 33.
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", be32(w) + be32(h) + char(8) + char(rgb ? 2 : 3) + '\0' + '\0' +
                                                 char(interlaced ? 1 : 0));
}

std::string palette() {
  std::string p;
  for (const auto& c : kRgb) p.append({char(c[0]), char(c[1]), char(c[2])});
  return chunk("PLTE", p);
}

std::string picture(bool rgb, bool interlaced, const std::string& extra_chunks = "") {
  return header(kW, kH, rgb, interlaced) + (rgb ? "" : palette()) + extra_chunks +
         chunk("IDAT", deflated(raw_rows(rgb, interlaced))) + chunk("IEND", "");
}

struct Read {
  bool ok;
  std::vector<std::uint8_t> pixels, palette;
  std::string error;
};

Read read(const std::string& bytes) {
  Read r;
  r.ok = record::read_picture_png_bytes("p.png", bytes, r.pixels, r.palette, r.error);
  return r;
}

TEST(PictureFile, InterlacedAndPlainGiveTheSamePixels) {
  for (const bool rgb : {false, true}) {
    for (const bool interlaced : {false, true}) {
      const Read r = read(picture(rgb, interlaced));
      ASSERT_TRUE(r.ok) << r.error;
      ASSERT_EQ(r.pixels.size(), std::size_t(kW * kH));
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          // Paletted: its own indices; RGB: numbered from 1 as first seen.
          const std::uint8_t i = index_at(x, y);
          const std::uint8_t* want = kRgb[i];
          // Palette entries are three bytes each, so index 2 starts at byte 6.
          const std::uint8_t* got = &r.palette[3 * r.pixels[std::size_t(y * kW + x)]];
          ASSERT_TRUE(std::equal(want, want + 3, got)) << "rgb " << rgb << " interlaced " << interlaced << " at " << x
                                                       << "," << y;
          if (!rgb) {
            ASSERT_EQ(r.pixels[std::size_t(y * kW + x)], i);
          }
        }
      }
    }
  }
}

// A keyword, its NUL and (for zTXt and iCCP) the compression method.
std::string keyed(const char* keyword, bool compressed, const std::string& data) {
  // Assigning a C string leaves out its NUL, so it is added by hand; the second zero is method 0,
  // deflate.
  std::string s = keyword;
  s.push_back('\0');
  if (compressed) s.push_back('\0');
  return s.append(data);
}

TEST(PictureFile, TextChunksAreSkippedAndDataAfterThePixelsIsNeverInflated) {
  // The zTXt and iCCP data are small here but inflate to 4 MiB each.
  const std::string text = chunk("tEXt", keyed("Comment", false, std::string(200000, 'x'))) +
                           chunk("zTXt", keyed("Big", true, deflated(std::string(1 << 22, 'y')))) +
                           chunk("iCCP", keyed("p", true, deflated(std::string(1 << 22, 'z'))));
  const Read with_text = read(picture(false, true, text));
  EXPECT_TRUE(with_text.ok) << with_text.error;
  // The pixels flushed and a stored block begun in one IDAT chunk, the
  // block's bytes in a second with a wrong check sum: reading on past the
  // pixels would fail on it.
  const std::string raw = raw_rows(false, false);
  // The 64 spare bytes leave room for what the flush adds to the stream.
  std::string idat(compressBound(uLong(raw.size())) + 64, '\0');
  z_stream z{};
  deflateInit(&z, 9);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(idat.data());
  z.avail_out = uInt(idat.size());
  // A full flush puts out all the pixel data and ends on a byte boundary without closing the
  // stream, so the next byte can begin a new block.
  deflate(&z, Z_FULL_FLUSH);
  idat.resize(idat.size() - z.avail_out);
  deflateEnd(&z);
  // Header 0 (stored, not the last block), the length 0x1000 low byte first as 00 10, then its
  // complement 0xEFFF as FF EF.
  idat.append({'\0', '\0', '\x10', '\xFF', '\xEF'});  // stored, 4096 bytes
  std::string more = chunk("IDAT", std::string(4096, 'm'));
  // A chunk ends in its check sum, so this spoils the sum and leaves the data as they were.
  more.back() ^= 1;
  const Read r = read(header(kW, kH, false, false) + palette() + chunk("IDAT", idat) + more + chunk("IEND", ""));
  EXPECT_TRUE(r.ok) << r.error;
}

TEST(PictureFile, ErrorsNameTheOffsetAndTheReason) {
  const std::string good = picture(false, false);  // IDAT at offset 66, after IHDR and PLTE
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // Signature 8, IHDR 25 and PLTE 33 bytes put chunks at offsets 8, 33 and 66. Cutting 12 bytes
  // removes IEND whole, 8 leaves only its length field, and 40 reaches 24 bytes into the IDAT
  // data. The oversized pictures have no IDAT, so their refusal has to come from IHDR.
  const Case cases[] = {
      {"text chunk claiming 2 GiB in 44 bytes", header(kW, kH, false, false) + be32(0x7FFFFF00) + "tEXtabc",
       "p.png: offset 33: the tEXt chunk claims 2147483392 bytes, past the end of the file (44 bytes)"},
      {"cut inside the pixels", good.substr(0, good.size() - 40), "offset 66: the IDAT chunk claims"},
      {"no IEND", good.substr(0, good.size() - 12), "the file ends before its IEND chunk"},
      {"cut in a chunk header", good.substr(0, good.size() - 8), "the file ends inside a chunk header"},
      {"length over 2^31", header(kW, kH, false, false) + be32(0x80000000) + "IDAT", "more than a chunk may hold"},
      {"30000x30000", header(30000, 30000, false, false) + chunk("IEND", ""),
       "p.png: the picture is 30000x30000; the intro shows 320x200"},
      {"4096x4096", header(4096, 4096, false, false) + chunk("IEND", ""), "the picture is 4096x4096"},
      {"no PNG", "GIF89a", "p.png: offset 0: not a PNG file"},
      {"IHDR not first", "\x89PNG\r\n\x1a\n" + chunk("IEND", ""), "offset 8: the first chunk is IEND"},
      {"broken pixels", header(kW, kH, false, false) + palette() + chunk("IDAT", "not deflate") + chunk("IEND", ""),
       "offset 66: the IDAT chunk: "},
      {"too few pixels", header(kW, kH, false, false) + palette() + chunk("IDAT", deflated("\0\1\2")) + chunk("IEND", ""),
       "offset 66: the IDAT chunk: "},
  };
  for (const Case& c : cases) {
    const Read r = read(c.bytes);
    EXPECT_FALSE(r.ok) << c.what;
    // Matched as a part of the error, so a case may leave out the file name or the end of the
    // reason.
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
  }
}

}  // namespace
