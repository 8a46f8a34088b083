// Terminal keys, as decoded by libtermkey, to BIOS key words.
#pragma once

#include <termkey.h>

#include <cstddef>

namespace pc::term {

// The BIOS key word (scan code << 8 | character) of a decoded key, or kNoKey,
// or kCtrlBreak for Ctrl+C (see pc/terminal.h).
int key_word_of(const TermKeyKey& key);

// The scan code of the key that types the ASCII character `c` on a US
// keyboard (letters, digits, punctuation, space), or 0 when there is none.
unsigned scan_code_of_ascii(char32_t c);

// Terminal bytes on their way to libtermkey. A control sequence (CSI) with a
// private marker ('<' to '?') or an intermediate byte (20h-2Fh) makes
// libtermkey look its final byte up with those bytes folded in, far outside
// its key tables: a crash, or a key it never filled in. The guard gives every
// such sequence the final byte '@', which libtermkey has no handler for, so it
// decodes as an unknown sequence: no key (none of these is a key of ours).
// It follows the bytes as libtermkey does: ESC [ or, outside a UTF-8
// character, 9Bh starts a sequence; bytes 40h-7Fh end it.
class CsiGuard {
 public:
  // Rewrites `n` bytes in place, in the order they came from the terminal.
  void filter(char* bytes, std::size_t n);
  // A pending Esc was forced out as a key: what follows starts afresh.
  void reset() { *this = CsiGuard{}; }

 private:
  enum class State { Text, Esc, Sequence } state_ = State::Text;
  bool marked_ = false;  // the sequence has a marker or an intermediate byte
  int utf8_left_ = 0;    // continuation bytes the current UTF-8 character still needs
};

}  // namespace pc::term
