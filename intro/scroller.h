// The scroll-script reader with its commands, and the text band that scrolls
// and bounces over the picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace intro {

inline constexpr std::size_t kGlyphAreaRows = 32;
inline constexpr std::size_t kGlyphWidth = 8;
inline constexpr std::size_t kBandRows = 34;
inline constexpr std::size_t kBandWidth = 328;  // 320 visible columns and the incoming glyph
inline constexpr std::size_t kMaskColours = 8;
inline constexpr std::size_t kFonts = 8;
inline constexpr std::uint16_t kNoMaskColour = 277;  // matches no colour
inline constexpr int kEndOfScript = -1;

// The settings the script's commands write and the band reads every frame.
struct ScrollerStyleRecord {
  std::uint16_t band_top;
  std::uint16_t band_bottom;
  std::uint16_t column_left;
  std::uint16_t column_right;
  std::uint8_t bounce_direction;  // 0 down, 4 still, other values up
  std::array<std::uint8_t, kGlyphAreaRows * kGlyphWidth> ColourTable;
  std::uint16_t scroll_step;
  std::uint16_t vertical_offset;
  std::uint8_t font_number;
  const std::uint8_t* glyph_source;  // glyph 0 of the selected font
  std::uint8_t double_height;
  std::uint16_t cell_height;
  std::array<std::uint16_t, kMaskColours> MaskColours;
  std::uint16_t glyph_count;  // glyphs that glyph_source holds
};
namespace scroller {
extern ScrollerStyleRecord ScrollerStyle;
}  // namespace scroller

// Index of the last script character read; -1 restarts the script.
namespace scroller {
extern std::int16_t script_cursor;
extern std::array<std::uint8_t, 5> ArgumentText;
}  // namespace scroller

struct FontEntry {
  std::uint8_t rom_selector;  // 0: the built-in font
  std::uint8_t glyph_height;
};
extern const std::array<FontEntry, kFonts> FontTable;

// The letter tables of the command groups, zero-terminated.
inline constexpr char kGroupLetters[] = "CMPTS";
inline constexpr char kCyclerLetters[] = "csdfl";
inline constexpr char kPaletteLetters[] = "cr";
inline constexpr char kTextLetters[] = "fdscigwlrtbmv";
inline constexpr char kScreenLetters[] = "bw";

std::uint8_t read_script_char();
// Carries out the commands that start at `c` and returns the next plain
// character, or kEndOfScript.
int run_commands(std::uint8_t c);
std::uint16_t read_argument();
// The letter's position in the zero-terminated table, or -1.
int find_letter(std::uint8_t letter, const char* table);
void select_font();
inline constexpr std::size_t kPatterns = 9;
inline constexpr std::size_t kMaxSlots = 39;
void apply_pattern(std::uint8_t pattern, const std::uint8_t* slot_colours);
std::uint8_t pattern_slots(std::uint8_t pattern);

// The band.
namespace scroller {
extern std::array<std::array<std::uint8_t, kBandWidth>, kBandRows> BandBuffer;
extern std::array<std::array<std::uint8_t, kGlyphWidth>, kBandRows> GlyphColumn;
extern std::uint16_t band_row;
extern std::uint16_t pixels_since_glyph;
}  // namespace scroller

// Puts the style, the script position and the band back as shipped.
void reset_scroller();

void advance_scroller();
void render_glyph_column(std::uint8_t ch);
void bounce_band();
void compose_band();
bool is_mask_colour(std::uint8_t colour);

}  // namespace intro
