// The ANSI music player: a small language of one-letter commands (notes,
// rests, length, octave, tempo, articulation) played on the speaker, timed by
// waiting. Tempo, octave, style and the current length are kept in MusicState
// from one text to the next.
#include <cmath>
#include <cstdint>

#include "appform/console.h"
#include "appform/screen.h"

namespace appform {

namespace music {
MusicStateRecord MusicState;
}  // namespace music

namespace {

// Semitones of the notes A to G: their places in "C D EF G A B".
constexpr std::int16_t kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

std::uint8_t Fold(std::uint8_t ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<std::uint8_t>(ch - 32) : ch; }

bool IsDigit(std::uint8_t ch) { return ch >= '0' && ch <= '9'; }

struct Reader {
  const ShortString& text;
  int pos = 0;

  bool more() const { return pos < text.length; }
  // The character at the reading position; 0 past the end, which is no
  // digit, sign or dot.
  std::uint8_t peek(int ahead = 0) const {
    const int at = pos + ahead;
    return at < text.length ? text.chars[at] : 0;
  }
  std::uint8_t next() { return more() ? text.chars[pos++] : 0; }

  // A length number of one or two digits at the reading position, consumed
  // either way. 0 when there is none or it is not accepted (0, 00, 65 to 99).
  int length_number() {
    if (!IsDigit(peek())) return 0;
    int n = next() - '0';
    if (IsDigit(peek())) {
      n = n * 10 + (next() - '0');
      if (n >= 65) return 0;
    }
    return n;
  }
};

// The duration of length number n in milliseconds, style applied, truncated.
// A tempo that makes it uncomputable or too long for a 16-bit length (tempo
// 000, or 001 to 007 for short numbers) gives -1: the length is ignored.
std::int32_t Duration(int n) {
  const double tempo = music::MusicState.Tempo;
  if (n <= 0 || !(tempo > 0)) return -1;
  const double ms = 60000.0 / (n * tempo) * music::MusicState.Style;
  if (!(ms >= 0) || ms > 32767.0) return -1;
  return static_cast<std::int32_t>(ms);
}

std::uint16_t WholeMs(double ms) {
  if (!(ms > 0)) return 0;
  if (ms >= 65535.0) return 65535;
  return static_cast<std::uint16_t>(ms);
}

void PlayNote(Reader& r, std::uint8_t letter) {
  std::int16_t semitone = kSemitone[letter - 'A'];
  if (r.peek() == '+') {
    r.next();
    if (letter != 'E' && letter != 'B') ++semitone;
  } else if (r.peek() == '-') {
    r.next();
    if (letter != 'F' && letter != 'C') --semitone;
  }

  double duration = music::MusicState.CurrentDuration;
  if (IsDigit(r.peek())) {
    const std::int32_t own = Duration(r.length_number());
    if (own >= 0) duration = own;
  }
  double length = duration;
  double factor = 1;
  while (r.peek() == '.') {
    r.next();
    factor /= 2;
    length += duration * factor;
  }
  const double style = music::MusicState.Style;
  const double gap = length / style * (1 - style);

  const double hz = std::round(std::pow(2.0, music::MusicState.Octave + semitone / 12.0));
  StartTone(hz >= 65535.0 ? std::uint16_t(65535) : static_cast<std::uint16_t>(hz));
  WaitMs(WholeMs(length));
  StopTone();
  WaitMs(WholeMs(gap));
}

// T followed by two or three digits; anything shorter leaves the T skipped.
void SetTempo(Reader& r) {
  if (!IsDigit(r.peek()) || !IsDigit(r.peek(1))) return;
  int n = (r.next() - '0') * 10;
  n += r.next() - '0';
  if (IsDigit(r.peek())) {
    n = n * 10 + (r.next() - '0');
    if (n > 255) n = 255;
  } else if (n < 32) {
    n = 32;
  }
  music::MusicState.Tempo = n / 4.0;
}

void SetOctave(Reader& r) {
  const std::uint8_t ch = r.peek();
  if (ch >= '1' && ch <= '7') {
    r.next();
    music::MusicState.Octave = static_cast<std::int16_t>(ch - '0' + 4);
  } else if (ch == '+') {
    r.next();
    if (music::MusicState.Octave < 7) ++music::MusicState.Octave;
  } else if (ch == '-') {
    r.next();
    if (music::MusicState.Octave > 1) --music::MusicState.Octave;
  }
  // Anything else is read as the next command.
}

void SetStyle(Reader& r) {
  if (!r.more()) return;
  switch (Fold(r.next())) {
    case 'N': music::MusicState.Style = 0.875; break;
    case 'L': music::MusicState.Style = 1.0; break;
    case 'S': music::MusicState.Style = 0.75; break;
    default: break;  // MF, MB and the rest change nothing
  }
}

}  // namespace

void PlayMusic(const ShortString& text) {
  Reader r{text};
  while (r.more()) {
    const std::uint8_t command = Fold(r.next());
    switch (command) {
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
        PlayNote(r, command);
        break;
      case 'L': {
        const std::int32_t d = Duration(r.length_number());
        if (d >= 0) music::MusicState.CurrentDuration = static_cast<std::int16_t>(d);
        break;
      }
      case 'P': {
        const std::int32_t d = Duration(r.length_number());
        if (d >= 0) WaitMs(static_cast<std::uint16_t>(d));
        break;
      }
      case 'T': SetTempo(r); break;
      case 'O': SetOctave(r); break;
      case 'M': SetStyle(r); break;
      default: break;  // not a command
    }
  }
}

}  // namespace appform
