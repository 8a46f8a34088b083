// GIF's LZW, our own rather than giflib's for one reason: giflib clears the
// code table only when it is full, while here it is cleared where that is
// measured to pay (2.3 % smaller on the intro at 640x480). In stretches of
// whole rows of the image both the current table and a cleared one encode the
// same pixels, and the one that spent fewer bits goes on. On noise-like
// pictures a table near full mostly holds strings that never come again, and
// its 12-bit codes cost more than a cleared table's short ones; on text and
// flat areas the full table keeps compressing well and stays (no more strings
// are added then, until a stretch shows that clearing pays).
#include "gif_lzw.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace record {
namespace {

constexpr int kMaxBits = 12;
constexpr unsigned kTableCodes = 1u << kMaxBits;

// The strings of a code table: (prefix code, next index) -> code, in open
// addressing; entries from before the last clear are told apart by their
// generation, so a clear costs nothing.
class Table {
 public:
  void clear() {
    if (++generation_ == 0) {
      std::memset(slots_, 0, sizeof slots_);
      generation_ = 1;
    }
  }
  // The code of `key`, or -1 and in `slot` where it would go.
  int find(std::uint32_t key, std::uint32_t& slot) const {
    std::uint32_t i = (key * 0x9E3779B1u) >> (32 - kBits);
    for (;;) {
      const std::uint64_t e = slots_[i];
      if (std::uint32_t(e >> 32) != generation_) {
        slot = i;
        return -1;
      }
      if ((std::uint32_t(e) >> 12) == key) return int(e & 0xFFF);
      i = (i + 1) & (kSlots - 1);
    }
  }
  void add(std::uint32_t slot, std::uint32_t key, unsigned code) {
    slots_[slot] = std::uint64_t(generation_) << 32 | key << 12 | code;
  }

 private:
  static constexpr int kBits = 13;
  static constexpr std::uint32_t kSlots = 1u << kBits;  // twice the codes: short probes
  std::uint64_t slots_[kSlots] = {};
  std::uint32_t generation_ = 1;
};

// One encoder's state: its table, the string being matched, the bits not yet
// whole bytes, and the bytes written since `bytes` was last taken.
class Encoder {
 public:
  // A new image's codes.
  void begin(int min_code_size) {
    clear_ = 1u << min_code_size;
    min_bits_ = min_code_size + 1;
    reset();
    prefix_ = 0;
    matching_ = false;
    acc_ = 0;
    fill_ = 0;
    bits_ = 0;
    bytes.clear();
    put(clear_);
  }

  void put(unsigned code) {
    acc_ |= std::uint64_t(code) << fill_;
    fill_ += width_;
    bits_ += unsigned(width_);
    while (fill_ >= 8) {
      bytes.push_back(std::uint8_t(acc_));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }
  void clear() {
    end_string();
    put(clear_);
    reset();
  }
  // Encodes pixels [from, to). The state is held in locals meanwhile (the
  // bytes written could otherwise alias it) and the bytes go out 4 at once.
  void run(const std::uint8_t* pixels, std::size_t from, std::size_t to) {
    std::size_t i = from;
    if (!matching_ && i < to) {
      prefix_ = pixels[i++];
      matching_ = true;
    }
    if (i >= to) return;
    // At most a code of 12 bits a pixel, and a clear with each.
    const std::size_t kept = bytes.size();
    bytes.resize(kept + (to - i) * 3 + 8);
    std::uint8_t* out = bytes.data() + kept;
    unsigned prefix = prefix_, next = next_;
    int width = width_, fill = fill_;
    std::uint64_t acc = acc_, bits = bits_;
    const auto emit = [&](unsigned code) {
      acc |= std::uint64_t(code) << fill;
      fill += width;
      bits += unsigned(width);
      if (fill >= 32) {
        const std::uint32_t word = std::uint32_t(acc);
        out[0] = std::uint8_t(word);
        out[1] = std::uint8_t(word >> 8);
        out[2] = std::uint8_t(word >> 16);
        out[3] = std::uint8_t(word >> 24);
        out += 4;
        acc >>= 32;
        fill -= 32;
      }
    };
    for (; i < to; ++i) {
      const unsigned c = pixels[i];
      const std::uint32_t key = prefix << 8 | c;
      std::uint32_t slot = 0;
      const int found = table_.find(key, slot);
      if (found >= 0) {
        prefix = unsigned(found);
        continue;
      }
      emit(prefix);
      prefix = c;
      if (next < kTableCodes) {
        table_.add(slot, key, next);
        if (next == (1u << width) && width < kMaxBits) ++width;
        if (++next == kTableCodes && clear_when_full) {
          emit(clear_);
          table_.clear();
          next = clear_ + 2;
          width = min_bits_;
        }
      }
    }
    // Whole bytes out; the bits left stay in the accumulator.
    while (fill >= 8) {
      *out++ = std::uint8_t(acc);
      acc >>= 8;
      fill -= 8;
    }
    bytes.resize(std::size_t(out - bytes.data()));
    prefix_ = prefix;
    next_ = next;
    width_ = width;
    fill_ = fill;
    acc_ = acc;
    bits_ = bits;
  }
  void finish() {
    end_string();
    put(clear_ + 1);
    if (fill_ > 0) bytes.push_back(std::uint8_t(acc_));
    acc_ = 0;
    fill_ = 0;
  }
  std::uint64_t bits() const { return bits_; }
  // A cleared table is worth trying once the table holds long codes.
  bool worth_trying() const { return next_ >= 1024; }
  // Goes on from where `other` is (its bits not yet whole bytes), its table cleared.
  void start_cleared_from(const Encoder& other) {
    clear_ = other.clear_;
    min_bits_ = other.min_bits_;
    acc_ = other.acc_;
    fill_ = other.fill_;
    bits_ = other.bits_;
    prefix_ = other.prefix_;
    matching_ = other.matching_;
    bytes.clear();
    // The current string is written under the old table, then the clear.
    width_ = other.width_;
    next_ = other.next_;
    clear();
  }

  std::vector<std::uint8_t> bytes;
  bool clear_when_full = false;

 private:
  void reset() {
    table_.clear();
    next_ = clear_ + 2;
    width_ = min_bits_;
  }
  // The code of the string being matched, before a clear or the end. The
  // decoder adds a string after it too, which may widen the next code.
  void end_string() {
    if (!matching_) return;
    put(prefix_);
    if (next_ == (1u << width_) && width_ < kMaxBits) ++width_;
    matching_ = false;
  }

  Table table_;
  unsigned clear_ = 4;
  int min_bits_ = 3;
  unsigned next_ = 0;
  int width_ = 0;
  unsigned prefix_ = 0;
  bool matching_ = false;
  std::uint64_t acc_ = 0;
  int fill_ = 0;
  std::uint64_t bits_ = 0;
};

}  // namespace

void gif_lzw(const std::uint8_t* pixels, std::size_t count, int min_code_size, std::vector<std::uint8_t>& out,
             std::size_t trial) {
  out.clear();
  min_code_size = std::clamp(min_code_size, 2, 8);
  // Two encoders of the thread's own (their tables are 64 KB each): one goes
  // on, the other tries the clear.
  thread_local std::unique_ptr<Encoder[]> pair = std::make_unique<Encoder[]>(2);
  Encoder* a = &pair[0];
  Encoder* b = &pair[1];
  a->begin(min_code_size);
  std::size_t i = 0;
  while (i < count) {
    const std::size_t end = trial > 0 ? std::min(count, i + trial) : count;
    a->clear_when_full = trial == 0;
    if (trial == 0 || !a->worth_trying()) {
      a->run(pixels, i, end);
    } else {
      out.insert(out.end(), a->bytes.begin(), a->bytes.end());
      a->bytes.clear();
      b->start_cleared_from(*a);
      a->run(pixels, i, end);
      b->run(pixels, i, end);
      if (b->bits() < a->bits()) std::swap(a, b);
    }
    i = end;
  }
  a->finish();
  out.insert(out.end(), a->bytes.begin(), a->bytes.end());
}

std::size_t gif_lzw_trial(int width) {
  const std::size_t w = std::size_t(std::max(width, 1));
  return (2048 + w - 1) / w * w;
}

bool gif_put_codes(GifFileType* gif, int code_size, const std::vector<std::uint8_t>& codes) {
  GifByteType block[256];
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
    block[0] = GifByteType(n);
    std::memcpy(block + 1, codes.data() + at, n);
    if ((at == 0 ? EGifPutCode(gif, code_size, block) : EGifPutCodeNext(gif, block)) != GIF_OK) return false;
  }
  return EGifPutCodeNext(gif, nullptr) == GIF_OK;
}

}  // namespace record
