// The intro's built-in parts replaced for a run: the three effect settings,
// the scroll script, the tune and the picture. Each is read and checked here
// against the ranges the program was written for; what passes is used by
// every following run (load_program_image) until replaced again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace intro {

struct EffectSettingValues {
  std::uint8_t opening;  // 0-3
  std::uint8_t appear;   // 0-10
  std::uint8_t closing;  // 0-10
};

// The settings the next run uses: the built-in ones unless replaced.
EffectSettingValues effect_settings();

struct ReplacedParts {
  std::optional<EffectSettingValues> settings;
  std::optional<std::vector<std::uint8_t>> script;   // script bytes up to and including "[END]"
  std::optional<std::vector<std::uint8_t>> tune;     // the tune area's first bytes
  std::optional<std::vector<std::uint8_t>> picture;  // a whole picture record
};

// Puts `parts` in place of the built-in ones (an empty part: the built-in one).
void replace_parts(ReplacedParts parts);
const ReplacedParts& replaced_parts();

// "A,B,C": opening effect 0-3, appear and closing transitions 0-10. False
// with `error` saying which value is out of its range.
bool parse_settings(const std::string& text, EffectSettingValues& out, std::string& error);

// A scroll script file: text in UTF-8 whose characters all have a code page
// 437 glyph; line ends are left out, so a script may run over many lines;
// "[END]" closes it (added when missing). Every command is checked: its
// letters, its number of arguments and each argument's range. False with
// `error` as "NAME:LINE:COLUMN: what is wrong".
bool parse_script(const std::string& name, const std::string& text, std::vector<std::uint8_t>& out,
                  std::string& error);

// A tune file in the intro's tune format: a 36-byte header with the event
// count at offset 20, then 4-byte events (octave 0-8, note and cut 0-10,
// duration), at most 10000 bytes. False with `error` as "NAME: offset N: ...".
bool parse_tune(const std::string& name, const std::string& bytes, std::vector<std::uint8_t>& out,
                std::string& error);

// A picture record from 320x200 palette indices and a palette of 8-bit
// red, green, blue triples (up to 256; entries not given keep the built-in
// picture's colours, so the script's text colours stay).
std::vector<std::uint8_t> picture_record(const std::vector<std::uint8_t>& pixels,
                                         const std::vector<std::uint8_t>& palette_rgb);

// True when the script (the replaced one, else the built-in one) has a
// music command; without one a replaced tune starts with the intro.
bool script_controls_music();

// For a live preview: puts the scroller and its script back at their start
// with the replaced script, keeping the picture and the music.
void restart_scroller();

}  // namespace intro
