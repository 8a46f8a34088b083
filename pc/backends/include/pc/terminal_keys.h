// Terminal key bytes decoded into keys, and keys into key events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/program.h"

namespace pc::term {

// Keys without a character.
enum class Sym : std::uint8_t {
  None, Backspace, Tab, Enter, Escape, Space, Up, Down, Left, Right, Home, End, PageUp, PageDown,
  Insert, Delete, Find, Select, Begin,
  Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9,
  KpEnter, KpPlus, KpMinus, KpMult, KpDiv, KpPeriod, KpComma, KpEquals,
};

inline constexpr int kModShift = 1;
inline constexpr int kModAlt = 2;
inline constexpr int kModCtrl = 4;

// One decoded key: a character (Unicode, or a byte of code page 437 from a
// reader in that mode), a function key (F1 and up) or a key of Sym. None is a
// sequence that is no key of ours (mouse, reports, unknown).
struct Key {
  enum class Type : std::uint8_t { None, Char, Function, Sym, Cp437 } type = Type::None;
  char32_t ch = 0;   // Char; Cp437: the byte (80h-FFh)
  int number = 0;    // Function
  Sym sym = Sym::None;
  int mods = 0;      // kMod* bits
};

// The key event of a decoded key: its BIOS key word (scan code << 8 |
// character), Ctrl+Break for Ctrl+C, or nothing for a key the BIOS has no
// word for.
std::optional<KeyEvent> key_event_of(const Key& key);

// A key string of the terminal (from terminfo) and the key it stands for.
struct KeyString {
  std::string bytes;
  Key key;
};

// The key strings of terminfo's entry for `term_name` that begin with Esc
// (none when there is no entry).
std::vector<KeyString> terminfo_key_strings(const char* term_name);

// Decodes the bytes a terminal sends into keys. Bytes are UTF-8 text,
// control characters, Esc-prefixed keys (Alt), and control sequences: the
// terminal's own key strings first, then ECMA-48 CSI (ESC [ or 9Bh) and SS3
// (ESC O) with xterm's modifier parameter. Any byte string gives keys or
// nothing: memory is bounded (a sequence too long for the buffer is skipped
// to its final byte), and a sequence cut short is completed by force() when
// no more bytes come.
class KeyReader {
 public:
  explicit KeyReader(std::vector<KeyString> strings = {});
  static KeyReader for_terminal(const char* term_name) { return KeyReader(terminfo_key_strings(term_name)); }

  // Bytes 80h and up as characters of code page 437 (a board caller's
  // terminal), not as UTF-8 or C1 controls.
  void set_cp437(bool on) { cp437_ = on; }

  static constexpr std::size_t kCapacity = 256;
  // Room for more bytes; push() takes at most that many and returns how many.
  std::size_t room() const { return kCapacity - len_; }
  std::size_t push(const char* bytes, std::size_t n);

  enum class Result : std::uint8_t {
    Key,      // *out holds the next key (possibly Type::None)
    Again,    // the bytes so far begin a key: wait for more, or force()
    Empty,    // nothing buffered
  };
  Result next(Key* out);
  // Takes what is buffered as complete: a pending Esc is the Esc key, a cut
  // sequence gives its Esc and the rest reads as typed text.
  Result force(Key* out);
  bool empty() const { return len_ == 0; }

 private:
  Result decode(Key* out, bool forced);
  // Length of a complete key at `p` (0: incomplete, needs more bytes).
  std::size_t decode_at(std::size_t p, Key* out, bool forced, bool* prefix_only);
  std::size_t decode_csi(std::size_t p, std::size_t start, Key* out);
  std::size_t decode_ss3(std::size_t p, Key* out);
  void drop(std::size_t n);

  std::vector<KeyString> strings_;
  unsigned char buf_[kCapacity] = {};
  std::size_t len_ = 0;
  bool skipping_ = false;  // inside an over-long sequence: drop through its final byte
  bool cp437_ = false;
};

}  // namespace pc::term
