/*
 * Checks and converts replacement settings, scroll scripts, tunes and pictures, and holds the one
 * set of replacements that the running intro consults. The parsers store nothing there themselves:
 * they fill an output or return false with an error message, and replace_parts installs a finished
 * set. Scripts pass through two stages, first from UTF-8 to code page 437 characters that remember
 * their source position, then through ScriptChecker, which uses those positions in its errors.
 * effect_settings and script_controls_music look at the replacements first and fall back to the
 * shipped data.
 */
#include "intro/parts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "intro/data.h"
#include "intro/effects.h"
#include "intro/hw.h"
#include "intro/music.h"
#include "intro/scroller.h"
#include "pc/cp437.h"
#include "pc/utf8.h"

namespace intro {

namespace {

// Written only by replace_parts; the reference that replaced_parts returns points here, so its
// holder sees a later replacement.
ReplacedParts g_parts;

// ---- settings ----

bool parse_value(const std::string& s, unsigned max, unsigned& out) {
  // Three digits at most keep the sum below from overflowing. Leading zeros pass ("007" is 7);
  // signs and blanks do not. On failure `out` may hold a partial value.
  if (s.empty() || s.size() > 3) return false;
  out = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + unsigned(c - '0');
  }
  return out <= max;
}

// ---- scroll script ----

// What each command takes: its arguments' names and their ranges.
struct Argument {
  const char* name;
  unsigned max;
};
struct CommandShape {
  char group, letter;  // letter 0: none ("M")
  std::vector<Argument> arguments;
};

// Row order matters: ScriptChecker::command finds [M by its index, 5, because it has no letter to
// search for. A row added or removed above it must change that index too.
const std::vector<CommandShape>& command_shapes() {
  static const std::vector<CommandShape> shapes = {
      {'C', 'c', {{"slot", 15}, {"first colour", 255}, {"last colour", 255}, {"mode", 255}, {"period", 255}}},
      {'C', 's', {{"slot", 15}, {"period", 255}}},
      {'C', 'd', {{"slot", 15}, {"mode", 255}}},
      {'C', 'f', {{"slot", 15}, {"first colour", 255}}},
      {'C', 'l', {{"slot", 15}, {"last colour", 255}}},
      {'M', 0, {{"music (0 off, 1 on, 2 restart)", 255}}},
      {'P', 'c', {{"colour", 255}, {"red", 63}, {"green", 63}, {"blue", 63}}},
      {'P', 'r', {{"first colour", 255}, {"count", 256}}},
      {'T', 'f', {{"font", 7}}},
      {'T', 'd', {{"double height", 255}}},
      {'T', 's', {{"speed", 3}}},
      {'T', 'c', {{"colour", 255}}},
      {'T', 'i', {{"pattern", 8}, {"first colour", 255}}},
      {'T', 'g', {{"pattern", 8}}},  // and one colour per slot of the pattern
      {'T', 'w', {{"bounce", 255}}},
      {'T', 'l', {{"left column", 320}}},
      {'T', 'r', {{"right column", 320}}},
      {'T', 't', {{"top row", 199}}},
      {'T', 'b', {{"bottom row", 199}}},
      {'T', 'm', {{"mask", 65535}, {"mask", 65535}, {"mask", 65535}, {"mask", 65535},
                  {"mask", 65535}, {"mask", 65535}, {"mask", 65535}, {"mask", 65535}}},
      {'T', 'v', {{"offset", 31}}},
      {'S', 'b', {{"display (0 off, else on)", 255}}},
      {'S', 'w', {{"hundredths", 65535}}},
  };
  return shapes;
}

// The script as code page 437 bytes, each with its line and column.
struct Char {
  // Lines and columns count from 1, and columns count characters, not UTF-8 bytes.
  std::uint8_t byte;
  int line, column;
};

// Walks the characters once and stops at the first error. It needs at least one character, because
// at() falls back to the last one; parse_script refuses an empty script beforehand.
class ScriptChecker {
 public:
  ScriptChecker(const std::string& name, std::vector<Char> chars) : name_(name), chars_(std::move(chars)) {}

  // On success `end` is the index just past [END], or the character count when there is no end
  // mark; has_end tells the two apart, so that the caller can add the mark.
  bool check(std::size_t& end, bool& has_end, std::string& error) {
    has_end = false;
    std::size_t i = 0;
    while (i < chars_.size()) {
      if (chars_[i].byte != '[') {
        ++i;
        continue;
      }
      if (i + 1 < chars_.size() && chars_[i + 1].byte == '[') {  // "[[" shows a bracket
        // Both brackets are passed together; otherwise the second one in "[[END]" would be taken
        // for the start of the end mark.
        i += 2;
        continue;
      }
      if (i + 1 < chars_.size() && chars_[i + 1].byte == 'E') {
        if (!expect(i, "[END]", error)) return false;
        end = i + 5;
        has_end = true;
        // Blanks may follow the end mark. Line breaks may too, since parse_script never puts them
        // among the characters.
        for (std::size_t k = end; k < chars_.size(); ++k) {
          if (chars_[k].byte != ' ') {
            error = at(k) + "text after [END] is never shown";
            return false;
          }
        }
        return true;
      }
      if (!command(i, error)) return false;
    }
    end = chars_.size();
    return true;
  }

 private:
  std::string at(std::size_t i) const {
    const Char& c = i < chars_.size() ? chars_[i] : chars_.back();
    return name_ + ":" + std::to_string(c.line) + ":" + std::to_string(c.column + (i < chars_.size() ? 0 : 1)) + ": ";
  }
  // Past the end this gives -1, which equals no character, so the comparisons in command() and
  // expect() need no bounds test of their own.
  int byte(std::size_t i) const { return i < chars_.size() ? chars_[i].byte : -1; }

  bool expect(std::size_t i, const char* text, std::string& error) {
    for (std::size_t k = 0; text[k] != 0; ++k) {
      if (byte(i + k) != std::uint8_t(text[k])) {
        error = at(i) + "\"[E\" starts the end mark [END]; \"[[\" shows a bracket";
        return false;
      }
    }
    return true;
  }

  bool command(std::size_t& i, std::string& error) {
    const int group = byte(i + 1);
    const char* groups = "CMPTS";
    // strchr also finds the string's closing zero, so a zero byte would pass as a group without
    // the last test.
    if (group < 0 || std::strchr(groups, group) == nullptr || group == 0) {
      error = at(i + 1) + "unknown command after \"[\": the commands start [C, [M, [P, [T, [S; [END] ends the "
                          "script; \"[[\" shows a bracket";
      return false;
    }
    const CommandShape* shape = nullptr;
    std::size_t k = i + 2;
    if (group == 'M') {
      shape = &command_shapes()[5];
    } else {
      const int letter = byte(k);
      for (const CommandShape& s : command_shapes())
        if (s.group == group && letter >= 0 && s.letter == letter) shape = &s;
      if (shape == nullptr) {
        std::string letters;
        for (const CommandShape& s : command_shapes())
          if (s.group == group) letters += s.letter;
        error = at(k) + "unknown command [" + char(group) + (letter > 32 ? std::string(1, char(letter)) : "") +
                ": after [" + char(group) + " comes one of \"" + letters + "\"";
        return false;
      }
      ++k;
    }
    const std::string command_name = std::string("[") + char(group) + (shape->letter ? std::string(1, shape->letter) : "");
    // One character is skipped unread: a blank.
    if (byte(k) != ' ') {
      error = at(k) + command_name + " needs a blank before its arguments";
      return false;
    }
    ++k;
    std::vector<Argument> arguments = shape->arguments;
    for (std::size_t a = 0; a < arguments.size(); ++a) {
      const std::size_t arg_start = k;
      unsigned long value = 0;
      std::size_t digits = 0;
      while (byte(k) >= '0' && byte(k) <= '9') {
        value = value * 10 + unsigned(byte(k) - '0');
        // Holds the value at 65536, one above the largest maximum, so a long run of digits cannot
        // overflow: 99999 becomes 65536 and fails the range test below.
        if (value > 65535) value = 65536;
        ++digits;
        ++k;
      }
      // [Tg takes as many colours as its pattern has slots.
      if (group == 'T' && shape->letter == 'g' && a == 0 && digits > 0) {
        // The colours join the local copy of the argument list, and the loop reads its size afresh
        // each round, so they are checked like the others. The limit of 255 comes before the
        // narrowing, which would turn 260 into pattern 4.
        const std::size_t slots = pattern_slots(std::uint8_t(std::min<unsigned long>(value, 255)));
        for (std::size_t n = 0; n < slots; ++n) arguments.push_back({"colour", 255});
      }
      // Worked out after the colours were added, so that [Tg expects "," after its pattern when
      // colours follow. In "[Cs 3,10]" the 3 must be followed by "," and the 10 by "]", with no
      // blanks between.
      const bool last = a + 1 == arguments.size();
      if (digits == 0 || digits > 5 || byte(k) != (last ? ']' : ',')) {
        std::string names;
        for (const Argument& arg : arguments) names += (names.empty() ? "" : ", ") + std::string(arg.name);
        error = at(digits == 0 || digits > 5 ? arg_start : k) + command_name + " takes " +
                std::to_string(arguments.size()) + " number" + (arguments.size() == 1 ? "" : "s") + " (" + names +
                "), separated by \",\" and closed by \"]\"";
        return false;
      }
      if (value > arguments[a].max) {
        error = at(arg_start) + command_name + ": " + arguments[a].name + " " + std::to_string(value) +
                " is out of range (0-" + std::to_string(arguments[a].max) + ")";
        return false;
      }
      ++k;
    }
    // The caller's position moves only on success, to the character after "]".
    i = k;
    return true;
  }

  std::string name_;
  std::vector<Char> chars_;
};

}  // namespace

EffectSettingValues effect_settings() {
  if (!g_parts.settings) return {OpeningEffect, AppearTransition, ClosingTransition};
  // Each value indexes its table: never past its end.
  const EffectSettingValues& s = *g_parts.settings;
  return {std::min<std::uint8_t>(s.opening, kOpeningEffects - 1), std::min<std::uint8_t>(s.appear, kTransitions - 1),
          std::min<std::uint8_t>(s.closing, kTransitions - 1)};
}

// Replaces the whole set, without merging: a part missing from `parts` goes back to the shipped
// one.
void replace_parts(ReplacedParts parts) { g_parts = std::move(parts); }
const ReplacedParts& replaced_parts() { return g_parts; }

bool parse_settings(const std::string& text, EffectSettingValues& out, std::string& error) {
  std::string fields[3];
  int n = 0;
  for (const char c : text) {
    if (c == ',') {
      // Leaves at the third comma, before fields[3] could be touched; n is then 3 and the test
      // below refuses the text.
      if (++n > 2) break;
    } else {
      fields[n] += c;
    }
  }
  if (n != 2) {
    error = "three values A,B,C: the opening effect (0-" + std::to_string(kOpeningEffects - 1) +
            "), the appear and the closing transition (0-" + std::to_string(kTransitions - 1) + ")";
    return false;
  }
  static const char* const kNames[] = {"the opening effect", "the appear transition", "the closing transition"};
  const unsigned max[] = {unsigned(kOpeningEffects - 1), unsigned(kTransitions - 1), unsigned(kTransitions - 1)};
  unsigned v[3];
  for (int i = 0; i < 3; ++i) {
    if (!parse_value(fields[i], max[i], v[i])) {
      error = std::string(kNames[i]) + " \"" + fields[i] + "\" is out of range (0-" + std::to_string(max[i]) + ")";
      return false;
    }
  }
  out = {std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2])};
  return true;
}

// `out` counts only when true is returned: a script that passes the checker but proves too long
// has already been written to it.
bool parse_script(const std::string& name, const std::string& text, std::vector<std::uint8_t>& out,
                  std::string& error) {
  std::vector<Char> chars;
  int line = 1, column = 1;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\n' || text[i] == '\r') {
      // CR LF counts as one line end, as does either alone. Line ends add nothing to the script,
      // not even a blank: "ab", a break and "cd" scroll as "abcd".
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      ++line;
      column = 1;
      continue;
    }
    const std::string where = name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
    if (text[i] == '\0') {
      error = where + "a zero byte";
      return false;
    }
    const pc::Utf8Char c = pc::decode_utf8(std::string_view(text).substr(i));
    if (!c.ok()) {
      error = where + "not UTF-8 text";
      return false;
    }
    i += c.length;
    const char32_t cp = c.cp;
    // Control characters are refused without a lookup, so a tab gets the same error as a character
    // outside the code page.
    const int b = cp < 0x20 || cp == 0x7F ? -1 : pc::unicode_to_cp437(cp);
    if (b < 0) {
      char u[16];
      std::snprintf(u, sizeof u, "U+%04X", unsigned(cp));
      error = where + "character " + u + " has no glyph in the intro's fonts (code page 437)";
      return false;
    }
    chars.push_back({std::uint8_t(b), line, column});
    ++column;
  }
  if (chars.empty()) {
    error = name + ": the script is empty";
    return false;
  }
  std::size_t end = 0;
  bool has_end = false;
  ScriptChecker checker(name, chars);
  if (!checker.check(end, has_end, error)) return false;
  out.clear();
  for (std::size_t i = 0; i < end; ++i) out.push_back(chars[i].byte);
  if (!has_end)
    for (const char c : std::string("[END]")) out.push_back(std::uint8_t(c));
  if (out.size() > kScriptBytes - 1) {
    // The added end mark can pass the limit when the characters alone do not; the position then
    // falls on the last character.
    const Char& c = chars[std::min(kScriptBytes - 1, chars.size() - 1)];
    error = name + ":" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": the script is " +
            std::to_string(out.size()) + " characters with its end mark; at most " +
            std::to_string(kScriptBytes - 1) + " fit (this is where it passes the limit)";
    return false;
  }
  return true;
}

bool parse_tune(const std::string& name, const std::string& bytes, std::vector<std::uint8_t>& out,
                std::string& error) {
  auto fail = [&](std::size_t offset, const std::string& what) {
    error = name + ": offset " + std::to_string(offset) + ": " + what;
    return false;
  };
  // Must come first: the count is read from inside the header, and the unsigned subtractions below
  // would wrap for a shorter file.
  if (bytes.size() < kTuneHeader) return fail(bytes.size(), "the file ends inside the 36-byte header");
  if (bytes.size() > kTuneBytes)
    return fail(kTuneBytes, "the tune is " + std::to_string(bytes.size()) + " bytes; at most " +
                                std::to_string(kTuneBytes) + " (" + std::to_string(kMaxTuneEvents) + " events) fit");
  // A file of 46 bytes has 10 after the header, so 2 are left over and the error points at offset
  // 44, where the cut event begins.
  if ((bytes.size() - kTuneHeader) % kTuneEventBytes != 0)
    return fail(bytes.size() - (bytes.size() - kTuneHeader) % kTuneEventBytes, "the last event is cut short");
  const std::size_t events = (bytes.size() - kTuneHeader) / kTuneEventBytes;
  // Low byte first. The casts stop a byte of 80h or more from being widened as a negative char.
  const unsigned count = std::uint8_t(bytes[kTuneEventCountOffset]) | (std::uint8_t(bytes[kTuneEventCountOffset + 1]) << 8);
  // A count below the number of events held is accepted; the events beyond it are copied but not
  // checked.
  if (count > events)
    return fail(kTuneEventCountOffset, "the header counts " + std::to_string(count) + " events, the file holds " +
                                           std::to_string(events));
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t at = kTuneHeader + e * kTuneEventBytes;
    const unsigned octave = std::uint8_t(bytes[at]);
    const unsigned cut = std::uint8_t(bytes[at + 1]) & 0x0F;
    // Only octave and cut are refused here. A semitone outside the scale is legal and plays as a
    // rest in start_next_event.
    if (octave >= OctaveBase.size())
      return fail(at, "event " + std::to_string(e) + ": octave " + std::to_string(octave) + " is out of range (0-" +
                          std::to_string(OctaveBase.size() - 1) + ")");
    if (cut >= SoundingTenths.size())
      return fail(at + 1, "event " + std::to_string(e) + ": cut " + std::to_string(cut) + " is out of range (0-" +
                              std::to_string(SoundingTenths.size() - 1) + ")");
  }
  out.assign(bytes.begin(), bytes.end());
  return true;
}

std::vector<std::uint8_t> picture_record(const std::vector<std::uint8_t>& pixels,
                                         const std::vector<std::uint8_t>& palette_rgb) {
  // Starts from the shipped picture, so whatever the arguments do not cover, such as the entries
  // after a short palette, keeps its shipped value.
  std::vector<std::uint8_t> record(PictureImage, PictureImage + kPictureBytes);
  const std::size_t entries = std::min<std::size_t>(palette_rgb.size() / 3, 256);
  // Scales 0-255 to the DAC's 0-63 with rounding: 255 gives 16192 / 255 = 63, 128 gives 8191 / 255
  // = 32.
  for (std::size_t i = 0; i < 3 * entries; ++i)
    record[kPaletteOffset + i] = std::uint8_t((unsigned(palette_rgb[i]) * 63 + 127) / 255);
  std::memcpy(record.data() + kPixelOffset, pixels.data(), std::min(pixels.size(), kPixelBytes));
  return record;
}

bool script_controls_music() {
  const std::uint8_t* s = g_parts.script ? g_parts.script->data() : data::ScrollScript.data();
  const std::size_t n = g_parts.script ? g_parts.script->size() : kScriptLength;
  // The look-back passes over "[[M", which is shown text. Writing the bound as i + 1 < n keeps it
  // right for an empty script, where n - 1 would wrap.
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (s[i] == '[' && s[i + 1] == 'M' && (i == 0 || s[i - 1] != '[')) return true;
  return false;
}

// Starts the current script afresh while the intro runs. reset_effects also resets the two work
// areas, so their contents are copied beforehand and put back after it.
void restart_scroller() {
  const auto work = effects::WorkBuffer;
  const auto palette = effects::PaletteBuffer;
  reset_effects();  // the cyclers the old script switched on
  effects::WorkBuffer = work;
  effects::PaletteBuffer = palette;
  reset_scroller();
  load_script();
  // Cyclers and colour commands of the old script may have changed the DAC, so all 256 entries are
  // written again.
  set_palette(0, 256, picture_palette());
  select_font();
}

}  // namespace intro
