// The scroll-script reader and its commands, and the bouncing text band
// (see scroller.h).
#include "intro/scroller.h"

#include <algorithm>
#include <cstring>

#include "intro/data.h"
#include "intro/effects.h"
#include "intro/hw.h"
#include "intro/music.h"

namespace intro {

namespace {

// Turns a script of text and bracketed commands into a 34-row band of text that scrolls over the
// picture. advance_scroller shifts BandBuffer left and, at each glyph boundary, reads on:
// run_commands carries out commands up to the next plain character, which render_glyph_column
// draws for the right edge. Many commands only write ScrollerStyle, which the drawing code reads
// later. bounce_band moves the band's row, and compose_band lays the band over the picture and
// writes it to the screen. All reading shares script_cursor, so a command must consume exactly its
// own characters or the rest shows up as text.
constexpr std::array<std::uint8_t, kGlyphAreaRows * kGlyphWidth> filled_colours(std::uint8_t c) {
  std::array<std::uint8_t, kGlyphAreaRows * kGlyphWidth> out{};
  for (std::uint8_t& v : out) v = c;
  return out;
}

constexpr std::uint16_t kScreenSegment = 0xA000;
constexpr std::uint16_t kLowestBandRow = std::uint16_t(kScreenHeight - kBandRows);  // 166
constexpr std::uint8_t kStill = 4;
constexpr std::uint8_t kReverse = 3;
constexpr std::uint8_t kRestartTune = 2;
constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kMaxScrollArgument = 3;

// Colour slots per pattern, one more than the largest value slot_of returns for it: r + c reaches
// 31 + 7 = 38, hence 39, and pattern 8 reaches 15 + 3 = 18, hence 19. text_given reads this many
// colours, so the two must change together.
constexpr std::array<std::uint8_t, kPatterns> kPatternSlots = {32, 32, 8, 8, 39, 39, 39, 39, 19};

// The slot of glyph-area row r, column c in pattern p.
constexpr std::uint8_t slot_of(std::uint8_t p, int r, int c) {
  // Patterns 0 and 1 run by row, 2 and 3 by column, 4 to 7 along diagonals. The default counts
  // steps outward from the middle: row 16, column 4 gives 0, and row 0, column 0 gives 15 + 3 =
  // 18.
  switch (p) {
    case 0: return std::uint8_t(31 - r);
    case 1: return std::uint8_t(r);
    case 2: return std::uint8_t(c);
    case 3: return std::uint8_t(7 - c);
    case 4: return std::uint8_t(r + c);
    case 5: return std::uint8_t(r + 7 - c);
    case 6: return std::uint8_t(31 - r + c);
    case 7: return std::uint8_t(38 - r - c);
    default: {
      const int a = r <= 15 ? 15 - r : r - 16;
      const int b = c <= 3 ? 3 - c : c - 4;
      return std::uint8_t(a + b);
    }
  }
}

// Script characters read so far (wrapping), for the command loop's limit.
std::size_t script_reads = 0;

std::uint8_t low_byte(std::uint16_t v) { return std::uint8_t(v & 0xFF); }

// Reads the closing "]" of a command without looking at it.
void close_command() { read_script_char(); }

// ---- cycler commands ("C") ----

void set_cycler_field(std::array<std::uint8_t, kCyclerSlots>& field) {
  // Each read moves the script cursor, so the order of these statements is the order of the
  // arguments in the script.
  const std::uint16_t slot = read_argument();
  const std::uint16_t value = read_argument();
  close_command();
  // Checked only after the whole command is read; returning earlier would leave its remaining
  // characters to be shown as text.
  if (slot < kCyclerSlots) field[slot] = low_byte(value);
}

void cycler_configure() {
  const std::uint16_t slot = read_argument();
  const std::uint16_t first = read_argument();
  const std::uint16_t last = read_argument();
  const std::uint16_t mode = read_argument();
  const std::uint16_t period = read_argument();
  close_command();
  if (slot >= kCyclerSlots) return;
  effects::CyclerTable.first[slot] = low_byte(first);
  effects::CyclerTable.last[slot] = low_byte(last);
  effects::CyclerTable.mode[slot] = low_byte(mode);
  effects::CyclerTable.period[slot] = low_byte(period);
}
void cycler_period() { set_cycler_field(effects::CyclerTable.period); }
void cycler_mode() { set_cycler_field(effects::CyclerTable.mode); }
void cycler_first() { set_cycler_field(effects::CyclerTable.first); }
void cycler_last() { set_cycler_field(effects::CyclerTable.last); }

// ---- palette commands ("P") ----

void palette_colour() {
  const std::uint16_t index = read_argument();
  std::uint8_t rgb[3];
  for (std::uint8_t& c : rgb) c = low_byte(read_argument());
  close_command();
  effects::SavedColour = {rgb[0], rgb[1], rgb[2]};
  set_palette(low_byte(index), 1, effects::SavedColour.data());
}

void palette_restore() {
  const std::uint16_t first = read_argument();
  const std::uint16_t count = read_argument();
  close_command();
  if (first > 255) return;
  // Cuts the range off at entry 255: first 250 with count 10 restores 6 entries.
  const std::uint16_t n = std::min<std::uint16_t>(count, std::uint16_t(256 - first));
  if (n == 0) return;
  set_palette(std::uint8_t(first), n, picture_palette() + 3 * std::size_t(first));
}

// ---- text commands ("T") ----

void text_font() {
  // Stored as given; select_font limits the number when it looks up the table.
  scroller::ScrollerStyle.font_number = low_byte(read_argument());
  close_command();
  select_font();
}

void text_double() {
  scroller::ScrollerStyle.double_height = low_byte(read_argument());
  close_command();
  select_font();
}

void text_speed() {
  const std::uint16_t n = std::min<std::uint16_t>(read_argument(), kMaxScrollArgument);
  close_command();
  // Arguments 0, 1, 2, 3 give steps 2, 4, 8, 8. A step has to divide the glyph width of 8, or the
  // glyph boundary would be missed: two steps of 6 make 12 and would pull in 4 columns beyond the
  // glyph.
  std::uint16_t step = std::uint16_t(2 * (n + 1));
  if (step == 6) step = 8;
  scroller::ScrollerStyle.scroll_step = step;
  // This also centres the text again, so an offset set by text_offset is lost after a font, height
  // or speed command.
  select_font();
}

void text_colour() {
  const std::uint8_t colour = low_byte(read_argument());
  close_command();
  scroller::ScrollerStyle.ColourTable.fill(colour);
}

void text_increasing() {
  const std::uint8_t pattern = std::uint8_t(std::min<std::uint16_t>(read_argument(), kPatterns - 1));
  const std::uint8_t colour = low_byte(read_argument());
  close_command();
  std::uint8_t slot_colours[kMaxSlots];
  // Wraps past 255: with colour 250, slot 6 gets 0, which the band treats as transparent.
  for (std::size_t k = 0; k < kMaxSlots; ++k) slot_colours[k] = std::uint8_t(colour + k);
  apply_pattern(pattern, slot_colours);
}

void text_given() {
  const std::uint8_t pattern = std::uint8_t(std::min<std::uint16_t>(read_argument(), kPatterns - 1));
  std::uint8_t slot_colours[kMaxSlots] = {};
  // The number of arguments depends on the pattern: pattern 2 takes 8 colours, pattern 4 takes 39.
  const std::uint8_t slots = kPatternSlots[pattern];
  for (std::size_t k = 0; k < slots; ++k) slot_colours[k] = low_byte(read_argument());
  close_command();
  apply_pattern(pattern, slot_colours);
}

void text_bounce() {
  const std::uint8_t n = low_byte(read_argument());
  close_command();
  // Reversing looks at the lowest bit only, so a band standing still (4) starts to move up (1).
  if (n == kReverse)
    scroller::ScrollerStyle.bounce_direction = (scroller::ScrollerStyle.bounce_direction & 1) == 0 ? 1 : 0;
  else
    scroller::ScrollerStyle.bounce_direction = n;
}

void text_left() {
  scroller::ScrollerStyle.column_left = read_argument();
  close_command();
}
void text_right() {
  scroller::ScrollerStyle.column_right = read_argument();
  close_command();
}
void text_top() {
  scroller::ScrollerStyle.band_top = read_argument();
  close_command();
}
void text_bottom() {
  scroller::ScrollerStyle.band_bottom = read_argument();
  close_command();
}

void text_masks() {
  // Kept at 16 bits so that kNoMaskColour can be given to leave an entry unused; cut to a byte,
  // 277 would become the real colour 21. The command must list all eight values.
  for (std::uint16_t& mask : scroller::ScrollerStyle.MaskColours) mask = read_argument();
  close_command();
}

void text_offset() {
  // Has to follow any font, height or speed command in the script, since select_font sets the
  // offset anew.
  scroller::ScrollerStyle.vertical_offset = read_argument();
  close_command();
}

// ---- screen commands ("S") ----

void screen_blank() {
  const std::uint8_t n = low_byte(read_argument());
  close_command();
  if (n == 0)
    screen_off();
  else
    screen_on();
}

void screen_wait() {
  const std::uint16_t n = read_argument();
  close_command();
  // Commands run from within advance_scroller, so the band does not move on until this returns.
  delay_hundredths(n);
}

// ---- music command ("M") ----

void music_command() {
  const std::uint8_t n = low_byte(read_argument());
  close_command();
  // Restarting sets event_index back as well as enabling; other values leave event_index as it is.
  if (n == kRestartTune) {
    speaker_off();
    music::event_index = kNoEvent;
    music::music_enabled = 1;
  } else {
    music::music_enabled = n;
  }
}

using Command = void (*)();
// The position in each table is the position of the command's letter in the matching letter
// string. The asserts below compare only the lengths, so a swapped pair would compile and run the
// wrong command.
constexpr Command kCyclerCommands[] = {cycler_configure, cycler_period, cycler_mode, cycler_first, cycler_last};
constexpr Command kPaletteCommands[] = {palette_colour, palette_restore};
constexpr Command kTextCommands[] = {text_font,  text_double, text_speed, text_colour, text_increasing,
                                     text_given, text_bounce, text_left,  text_right,  text_top,
                                     text_bottom, text_masks, text_offset};
constexpr Command kScreenCommands[] = {screen_blank, screen_wait};
static_assert(std::size(kCyclerCommands) == sizeof(kCyclerLetters) - 1);
static_assert(std::size(kPaletteCommands) == sizeof(kPaletteLetters) - 1);
static_assert(std::size(kTextCommands) == sizeof(kTextLetters) - 1);
static_assert(std::size(kScreenCommands) == sizeof(kScreenLetters) - 1);

// A group's sub-letter: unknown letters vanish; known ones skip one
// character, then run.
void run_group(std::uint8_t s, const char* letters, const Command* commands) {
  const int at = find_letter(s, letters);
  if (at < 0) return;
  // Skips the separator after the sub-letter: in "[Tf,3]" the comma goes here and read_argument
  // starts at the 3.
  read_script_char();
  commands[at]();
}

void run_group_letter(int group, std::uint8_t s) {
  switch (group) {
    case 0: run_group(s, kCyclerLetters, kCyclerCommands); break;
    // Music has no sub-letter, so `s` was already the separator: in "[M,2]" it is the comma.
    case 1: music_command(); break;
    case 2: run_group(s, kPaletteLetters, kPaletteCommands); break;
    case 3: run_group(s, kTextLetters, kTextCommands); break;
    default: run_group(s, kScreenLetters, kScreenCommands); break;
  }
}

}  // namespace

namespace {
// With no glyph source and a cell height of 0, glyphs come out blank until select_font has run.
// Both bounds being 0, the band climbs from row 80 to row 1 and stays there.
constexpr ScrollerStyleRecord kShippedStyle = {
    .band_top = 0,
    .band_bottom = 0,
    .column_left = 0,
    .column_right = 319,
    .bounce_direction = 0,
    .ColourTable = filled_colours(112),
    .scroll_step = 2,
    .vertical_offset = 0,
    .font_number = 3,
    .glyph_source = nullptr,
    .double_height = 1,
    .cell_height = 0,
    .MaskColours = {kNoMaskColour, kNoMaskColour, kNoMaskColour, kNoMaskColour, kNoMaskColour, kNoMaskColour,
                    kNoMaskColour, kNoMaskColour},
    .glyph_count = 0,
};
}  // namespace

namespace scroller {
ScrollerStyleRecord ScrollerStyle = kShippedStyle;
std::int16_t script_cursor = -1;
std::array<std::uint8_t, 5> ArgumentText{};
}  // namespace scroller

const std::array<FontEntry, kFonts> FontTable = {{{3, 8}, {2, 14}, {6, 16}, {0, 16}, {6, 16}, {6, 16}, {6, 16}, {6, 16}}};

namespace scroller {
std::array<std::array<std::uint8_t, kBandWidth>, kBandRows> BandBuffer{};
std::array<std::array<std::uint8_t, kGlyphWidth>, kBandRows> GlyphColumn{};
std::uint16_t band_row = 80;
// Starts at a full glyph width so that the first advance_scroller call fetches a character at
// once.
std::uint16_t pixels_since_glyph = 8;
}  // namespace scroller

// Repeats the initial values given at the definitions above, so a changed start value must be
// changed in both places. script_reads can stay, as only differences of it are used.
void reset_scroller() {
  scroller::ScrollerStyle = kShippedStyle;
  scroller::script_cursor = -1;
  scroller::ArgumentText = {};
  scroller::BandBuffer = {};
  scroller::GlyphColumn = {};
  scroller::band_row = 80;
  scroller::pixels_since_glyph = 8;
}

// ---- script language -----------------------------------------------------

std::uint8_t read_script_char() {
  // A script without its end mark starts over instead of running off the area.
  if (scroller::script_cursor < -1 || scroller::script_cursor >= std::int16_t(kScriptBytes - 1)) scroller::script_cursor = -1;
  ++scroller::script_cursor;
  ++script_reads;
  return data::ScrollScript[std::size_t(scroller::script_cursor)];
}

int find_letter(std::uint8_t letter, const char* table) {
  for (int i = 0; table[i] != 0; ++i)
    if (std::uint8_t(table[i]) == letter) return i;
  return -1;
}

std::uint16_t read_argument() {
  std::size_t stored = 0;
  std::uint8_t ch = read_script_char();
  // At most one pass over the script area looking for the argument's end.
  for (std::size_t n = 0;; ++n) {
    // Only the first five characters count: "123456" reads as 12345. The rest is still consumed,
    // up to the end of the argument.
    if (stored < scroller::ArgumentText.size()) scroller::ArgumentText[stored++] = ch;
    // The first character is never taken as the end, so an argument needs at least one character.
    if ((n > 0 && (ch == ',' || ch == ']')) || n >= kScriptBytes) break;
    ch = read_script_char();
  }
  // Steps back so that close_command finds the "]" whether or not the command's last argument has
  // just been read.
  if (ch == ']') --scroller::script_cursor;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < stored && scroller::ArgumentText[i] >= '0' && scroller::ArgumentText[i] <= '9'; ++i)
    value = value * 10 + std::uint32_t(scroller::ArgumentText[i] - '0');
  // Wraps to 16 bits: 99999 becomes 34463. Text that does not start with a digit gives 0.
  return std::uint16_t(value & 0xFFFF);
}

int run_commands(std::uint8_t c) {
  // Commands alone never end: after a whole area's worth of reads without a
  // plain character, the script ends as at its end mark.
  const std::size_t first_read = script_reads;
  for (;;) {
    if (c != '[') return c;
    // Unsigned subtraction keeps the count right even when script_reads has wrapped.
    if (script_reads - first_read >= kScriptBytes) return kEndOfScript;
    const std::uint8_t d = read_script_char();
    // "[[" stands for one bracket as text.
    if (d == '[') return '[';
    if (d == 'E') {
      const char* rest = "ND]";
      for (int i = 0; i < 3; ++i) {
        const std::uint8_t e = read_script_char();
        // On a mismatch the letters matched so far are dropped: "[ENX" shows only X.
        if (e != std::uint8_t(rest[i])) return e;
      }
      return kEndOfScript;
    }
    const int group = find_letter(d, kGroupLetters);
    if (group < 0) return d;
    const std::uint8_t s = read_script_char();
    run_group_letter(group, s);
    // The next character may open another command, so a run of commands is carried out before one
    // glyph is drawn.
    c = read_script_char();
  }
}

void select_font() {
  const FontEntry& font = FontTable[std::min<std::size_t>(scroller::ScrollerStyle.font_number, kFonts - 1)];
  if (font.rom_selector == 0) {
    scroller::ScrollerStyle.glyph_source = BuiltInFont;
    scroller::ScrollerStyle.glyph_count = 256;
  } else {
    pc::Machine& m = machine();
    const pc::FarPtr p = m.int10_font_pointer(font.rom_selector);
    std::uint16_t count = 256;
    const std::uint8_t* src = m.rom(p, std::size_t(count) * font.glyph_height);
    // When no pointer comes back for 256 glyphs, half the set is tried. If that fails too the
    // count is 0 and render_glyph_column draws blanks.
    if (src == nullptr) {
      count = 128;
      src = m.rom(p, std::size_t(count) * font.glyph_height);
    }
    scroller::ScrollerStyle.glyph_source = src;
    scroller::ScrollerStyle.glyph_count = src == nullptr ? 0 : count;
  }
  scroller::ScrollerStyle.cell_height = std::uint16_t(font.glyph_height * (scroller::ScrollerStyle.double_height != 0 ? 2 : 1));
  // Centres the cell in the 32 rows: 14 rows doubled make 28, offset 2; 16 doubled fill the area,
  // offset 0.
  scroller::ScrollerStyle.vertical_offset = std::uint16_t((kGlyphAreaRows - scroller::ScrollerStyle.cell_height) / 2);
}

std::uint8_t pattern_slots(std::uint8_t pattern) { return kPatternSlots[std::min<std::size_t>(pattern, kPatterns - 1)]; }

// `slot_colours` must hold at least pattern_slots(pattern) entries.
void apply_pattern(std::uint8_t pattern, const std::uint8_t* slot_colours) {
  const std::uint8_t p = std::uint8_t(std::min<std::size_t>(pattern, kPatterns - 1));
  for (int r = 0; r < int(kGlyphAreaRows); ++r)
    for (int c = 0; c < int(kGlyphWidth); ++c)
      scroller::ScrollerStyle.ColourTable[std::size_t(8 * r + c)] = slot_colours[slot_of(p, r, c)];
}

// ---- the band ------------------------------------------------------------

void advance_scroller() {
  // With steps of 2, 4 or 8 this is first met at exactly 8. Commands run only here, so a new speed
  // always starts at a glyph boundary.
  if (scroller::pixels_since_glyph >= 7) {
    int ch = run_commands(read_script_char());
    if (ch == kEndOfScript) {
      // The end shows as one space, and the next read begins at the script's first character.
      ch = kBlank;
      scroller::script_cursor = -1;
    }
    render_glyph_column(std::uint8_t(ch));
    for (std::size_t r = 0; r < kBandRows; ++r)
      std::memcpy(scroller::BandBuffer[r].data() + kScreenWidth, scroller::GlyphColumn[r].data(), kGlyphWidth);
    scroller::pixels_since_glyph = 0;
  }
  // Steps beyond the incoming glyph's width would scroll unseen bytes into view.
  const std::size_t step = std::min<std::size_t>(scroller::ScrollerStyle.scroll_step, kGlyphWidth);
  // The columns left behind at the right edge keep old bytes, but the next glyph overwrites them
  // before they can become visible.
  for (auto& row : scroller::BandBuffer) std::memmove(row.data(), row.data() + step, kBandWidth - step);
  scroller::pixels_since_glyph = std::uint16_t(scroller::pixels_since_glyph + step);
}

void render_glyph_column(std::uint8_t ch) {
  const std::size_t h = scroller::ScrollerStyle.cell_height;
  const std::size_t v = scroller::ScrollerStyle.vertical_offset;
  const bool doubled = scroller::ScrollerStyle.double_height != 0;
  // Bytes per glyph in the font; cell_height already includes the doubling, so it is halved again
  // here.
  const std::size_t g = doubled ? h / 2 : h;
  const std::uint8_t* glyph =
      (scroller::ScrollerStyle.glyph_source != nullptr && ch < scroller::ScrollerStyle.glyph_count) ? scroller::ScrollerStyle.glyph_source + ch * g
                                                                                 : nullptr;
  for (auto& row : scroller::GlyphColumn) row.fill(0);
  // Area row k is band row k + 1; rows 0 and 33 stay transparent.
  std::size_t glyph_row = 0;
  // An offset set by the script can push the cell past the area; the rows that do not fit are cut
  // off.
  for (std::size_t k = v; k < v + h && k < kGlyphAreaRows; ++k) {
    const std::uint8_t bits = (glyph != nullptr && glyph_row < g) ? glyph[glyph_row] : 0;
    // The highest bit is the leftmost pixel. Colours belong to the place in the area, not to the
    // glyph's own row, so a pattern stays put when the offset changes.
    for (std::size_t c = 0; c < kGlyphWidth; ++c)
      if (bits & (0x80 >> c)) scroller::GlyphColumn[k + 1][c] = scroller::ScrollerStyle.ColourTable[8 * k + c];
    // A doubled glyph moves to its next row after every odd area row. With an odd offset this runs
    // one row past the glyph by the last line, which the glyph_row < g test turns into blank.
    if (!doubled || (k + 1) % 2 == 0) ++glyph_row;
  }
}

// Turns one row before either bound: with top 10 and bottom 100 the band moves between rows 11 and
// 99. Each call moves it by at most one row, which compose_band relies on.
void bounce_band() {
  if (scroller::ScrollerStyle.bounce_direction == kStill) return;
  if (scroller::ScrollerStyle.bounce_direction == 0) {
    ++scroller::band_row;
    if (scroller::band_row >= scroller::ScrollerStyle.band_bottom) {
      scroller::ScrollerStyle.bounce_direction = 1;
      --scroller::band_row;
    }
  } else {
    --scroller::band_row;
    if (scroller::band_row <= scroller::ScrollerStyle.band_top) {
      scroller::ScrollerStyle.bounce_direction = 0;
      ++scroller::band_row;
    }
  }
}

// compose_band holds the same rule as a table, so a change here belongs there too.
bool is_mask_colour(std::uint8_t colour) {
  for (std::uint16_t mask : scroller::ScrollerStyle.MaskColours)
    if (mask == colour) return true;
  return false;
}

void compose_band() {
  // The band stays on the screen whatever the bounce bounds say.
  const std::size_t top = std::min(scroller::band_row, kLowestBandRow);
  std::uint8_t* work = effects::WorkBuffer.data();
  // Starting from the picture removes the previous frame's text. The row the band leaves when it
  // moves needs no repair, because the band's outer rows are transparent and already show the
  // picture.
  std::memcpy(work, picture_pixels() + top * kScreenWidth, kBandRows * kScreenWidth);
  const std::size_t right = std::min<std::size_t>(scroller::ScrollerStyle.column_right, kScreenWidth);
  // is_mask_colour as a table of the 256 colours (a mask above 255 matches
  // none). The loops choose without branches: the band's pixels come and go
  // too often for a branch to be guessed.
  std::array<std::uint8_t, 256> masked{};
  bool any_mask = false;
  for (std::uint16_t mask : scroller::ScrollerStyle.MaskColours)
    if (mask < masked.size()) masked[mask] = 1, any_mask = true;
  // Not limited itself, but a left edge at or beyond `right` makes the loops draw nothing. `right`
  // is exclusive: the shipped 319 leaves the last column without text.
  const std::size_t left = scroller::ScrollerStyle.column_left;
  for (std::size_t r = 0; r < kBandRows; ++r) {
    std::uint8_t* out = work + r * kScreenWidth;
    const std::uint8_t* band = scroller::BandBuffer[r].data();
    if (!any_mask) {
      for (std::size_t x = left; x < right; ++x) out[x] = band[x] != 0 ? band[x] : out[x];
      continue;
    }
    for (std::size_t x = left; x < right; ++x) {
      const std::uint8_t b = band[x], o = out[x];
      // The mask tests the picture's pixel, not the text's, so the text passes behind picture
      // parts in the masked colours.
      out[x] = ((b != 0) & (masked[o] == 0)) ? b : o;
    }
  }
  // The band is finished in memory first, so that only the copy falls after the retrace and the
  // beam is less likely to catch a half-drawn band.
  wait_retrace();
  machine().write_block(kScreenSegment, std::uint16_t(top * kScreenWidth), work, kBandRows * kScreenWidth);
}

}  // namespace intro
