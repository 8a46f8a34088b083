// Terminal keys, as decoded by libtermkey, to BIOS key words.
#pragma once

#include <termkey.h>

namespace pc::term {

// The BIOS key word (scan code << 8 | character) of a decoded key, or kNoKey,
// or kCtrlBreak for Ctrl+C (see pc/terminal.h).
int key_word_of(const TermKeyKey& key);

// The scan code of the key that types the ASCII character `c` on a US
// keyboard (letters, digits, punctuation, space), or 0 when there is none.
unsigned scan_code_of_ascii(char32_t c);

}  // namespace pc::term
