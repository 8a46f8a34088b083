// Crunched screens, the ANSI escape interpreter and the ANSI music player.
#pragma once

#include <cstdint>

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

void InitAnsiDefaults();
void AnsiWrite(const ShortString& text);
void AnsiWriteLn(const ShortString& text);

// Plays an ANSI music text to the end on the speaker.
void PlayMusic(const ShortString& text);

}  // namespace appform
