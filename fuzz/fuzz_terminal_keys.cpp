// The terminal key reader on any bytes: for each terminal type the tests use,
// the input is fed in pieces of random size, with pauses (forced reads, as
// after the wait for a lone Esc) where the input asks for them. Ctrl+Break
// comes only from Ctrl+C; the reader ends empty once forced; it
// never takes more bytes than it has room for.
//
// Input: byte 0 picks the terminal (and, by its bit 7, code page 437 for the
// bytes 80h and up, as for a board caller); then pieces, each a header byte (low 6
// bits: length - 1; bit 6: a pause after the piece; bit 7: a second pause,
// so a cut sequence and what follows are forced apart) and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "pc/terminal.h"
#include "pc/terminal_keys.h"

namespace {

const char* const kTerminals[] = {"xterm", "xterm-256color", "tmux-256color", "screen", "linux",
                                  "vt100", "rxvt",  "dumb",           "no-such-terminal"};
constexpr std::size_t kTerminalCount = sizeof kTerminals / sizeof kTerminals[0];

const std::vector<pc::term::KeyReader>& readers() {
  static const std::vector<pc::term::KeyReader> r = [] {
    std::vector<pc::term::KeyReader> v;
    for (const char* t : kTerminals) v.push_back(pc::term::KeyReader::for_terminal(t));
    return v;
  }();
  return r;
}

// Ctrl+Break comes only from Ctrl+C.
void check(const pc::term::Key& key) {
  const std::optional<pc::KeyEvent> e = pc::term::key_event_of(key);
  if (e && e->is_ctrl_break() && !(key.type == pc::term::Key::Type::Char && (key.ch == 'c' || key.ch == 'C')))
    std::abort();
}

// Takes every complete key; after a pause, forces out what is cut short.
void drain(pc::term::KeyReader& reader, bool pause) {
  using R = pc::term::KeyReader::Result;
  pc::term::Key key;
  for (int guard = 0; guard < 1000; ++guard) {
    R r = reader.next(&key);
    if (r == R::Again && pause) r = reader.force(&key);
    if (r != R::Key) return;
    check(key);
  }
  std::abort();  // a key for each byte at most: more means the reader loops
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  pc::term::KeyReader reader = readers()[data[0] % kTerminalCount];
  reader.set_cp437((data[0] & 0x80) != 0);
  std::size_t at = 1;
  while (at < size) {
    const std::uint8_t header = data[at++];
    std::size_t n = std::size_t(header & 0x3F) + 1;
    if (n > size - at) n = size - at;
    std::size_t fed = 0;
    while (fed < n) {
      const std::size_t room = reader.room();
      const std::size_t took = reader.push(reinterpret_cast<const char*>(data + at + fed), n - fed);
      if (took > room) std::abort();
      fed += took;
      drain(reader, false);
      if (took == 0) drain(reader, true);  // full of a cut sequence: the wait runs out
    }
    at += n;
    drain(reader, (header & 0x40) != 0);
    if (header & 0x80) drain(reader, true);
  }
  drain(reader, true);
  drain(reader, true);
  if (!reader.empty()) std::abort();
  return 0;
}
