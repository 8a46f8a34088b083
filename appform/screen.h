// Crunched screens, the ANSI escape interpreter and the ANSI music player.
#pragma once

#include <cstdint>
#include <string>

#include "appform/pstring.h"

namespace appform {

// Draws a crunched screen straight into the text screen's cells from cell
// `start`; the cursor and TextAttribute are untouched.
void DecodeCrunchedScreen(const std::uint8_t* data, std::uint16_t length, std::uint16_t start);

// The built-in screens (generated at build time from appform/art/).
extern const std::uint8_t TitleScreen[];
extern const std::uint16_t TitleScreenLength;
extern const std::uint8_t MenuScreen[];
extern const std::uint16_t MenuScreenLength;
extern const std::uint8_t SaveBoxScreen[];
extern const std::uint16_t SaveBoxScreenLength;
extern const std::uint8_t ClosingScreen[];
extern const std::uint16_t ClosingScreenLength;

// A field of a built-in screen (the boards of the closing screen): `width`
// cells from `cell` cells after where the screen starts to draw, filled at
// build time with the setting `key` of appform/art/boards.conf.
struct ScreenField {
  const std::uint8_t* screen;
  std::uint16_t cell;
  std::uint8_t width;
  const char* key;
};
extern const ScreenField ScreenFields[];
extern const std::uint16_t ScreenFieldCount;

// Replaces the text of field `index` (code page 437, cut to its width,
// padded with blanks) wherever its screen is drawn from now on; the cells
// keep the screen's colours.
void SetScreenFieldText(std::uint16_t index, const std::string& text);
// Puts every field back as built.
void RestoreScreenFields();

void InitAnsiDefaults();
void AnsiWrite(const ShortString& text);
void AnsiWriteLn(const ShortString& text);

// Set by rendition code 1, cleared by code 0; kept from one AnsiWrite to the next.
namespace ansi {
extern bool BoldFlag;
}  // namespace ansi
// Console colour for each ANSI colour 0-7.
extern const std::uint8_t AnsiColourMap[8];

// The music player's settings, kept from one music text to the next.
struct MusicStateRecord {
  std::int16_t Octave = 4;          // C sounds at 2^Octave Hz
  double Tempo = 120;               // a T command stores its number / 4
  double Style = 0.875;             // part of a note that sounds (MN, ML, MS)
  std::int16_t CurrentDuration = 0;  // ms, style applied; 0 until the first L
};
namespace music {
extern MusicStateRecord MusicState;
}  // namespace music

// Plays an ANSI music text to the end on the speaker.
void PlayMusic(const ShortString& text);

}  // namespace appform
