// The intro's built-in data as shipped, and putting it back (see data.h).
#include "intro/data.h"

#include "intro/parts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace intro {

namespace {

constexpr std::string_view kExitText = "Thanks for watching! Now run APPFORM.EXE and join Kelvast. Ciao!";
static_assert(kExitText.size() == kExitMessageLength, "the exit message fills 64 cells");

// XOR with the same key undoes itself, so toggle_exit_message in effects.cpp restores the text
// with the same operation: 'T' is 54h, held as 54h ^ 5Ah = 0Eh.
constexpr std::array<std::uint8_t, kExitMessageLength> scrambled_exit_message() {
  std::array<std::uint8_t, kExitMessageLength> out{};
  for (std::size_t i = 0; i < kExitMessageLength; ++i) out[i] = std::uint8_t(std::uint8_t(kExitText[i]) ^ kExitMessageKey);
  return out;
}

// Nine pieces, each introduced by the colour command that gives the glyphs
// the diamond pattern in colours 32 to 50.
constexpr std::string_view kScriptText =
    "[Ti 8,32]KELVAST, THE ART GROUP, IS RECRUITING NOW!   "
    "[Ti 8,32]INTRO CODE BY HEXWREN, PICTURE BY DOTSMITH   "
    "[Ti 8,32]LOOK DEEP INTO THE DOTS: FIND OUR NAME...   "
    "[Ti 8,32]WE SEEK PIXEL AND ANSI ARTISTS, CODERS,   "
    "[Ti 8,32]DISTRIBUTION SITES AND RELIABLE COURIERS   "
    "[Ti 8,32]MEMBERS: HEXWREN, DOTSMITH, MOTHLAMP, ORBIT,   "
    "[Ti 8,32]QUILLBIT, STATIC SUE, TARNISH, VELOURA...   "
    "[Ti 8,32]RUN APPFORM, FILL IN A FORM, UPLOAD THE .APP   "
    "[Ti 8,32]CALL THE KELVAST VAULT BBS: +1-555-0142-7788  "
    " [END]";
static_assert(kScriptText.size() == 490);
// Strictly less, so at least one zero byte follows "[END]" in the area.
static_assert(kScriptText.size() < kScriptBytes);

constexpr std::array<std::uint8_t, kScriptBytes> script_area() {
  std::array<std::uint8_t, kScriptBytes> out{};
  for (std::size_t i = 0; i < kScriptText.size(); ++i) out[i] = std::uint8_t(kScriptText[i]);
  return out;
}

}  // namespace

namespace data {
std::array<std::uint8_t, kExitMessageLength> ExitMessage = scrambled_exit_message();
std::uint8_t PictureRecord[kPictureBytes] = {};
}  // namespace data

void load_data() {
  const ReplacedParts& parts = replaced_parts();
  // A replaced picture counts only at exactly 64778 bytes, since the copy takes that many; with
  // another size the shipped picture is used.
  if (parts.picture && parts.picture->size() == kPictureBytes)
    std::memcpy(data::PictureRecord, parts.picture->data(), kPictureBytes);
  else
    std::memcpy(data::PictureRecord, PictureImage, kPictureBytes);
  // Scrambled again however often it was toggled before, so the next opening effect starts from
  // the same state.
  data::ExitMessage = scrambled_exit_message();
  load_script();
  // Cleared first, so that a tune shorter than the area is followed by zeros and not by events of
  // the previous one.
  data::TuneArea = {};
  if (parts.tune) std::memcpy(data::TuneArea.data(), parts.tune->data(), std::min(parts.tune->size(), kTuneBytes));
}

void load_script() {
  const ReplacedParts& parts = replaced_parts();
  data::ScrollScript = script_area();
  if (parts.script) {
    // Cleared again, or the tail of the built-in text would stay behind a shorter replaced script.
    data::ScrollScript = {};
    std::memcpy(data::ScrollScript.data(), parts.script->data(), std::min(parts.script->size(), kScriptBytes));
  }
}

namespace data {
std::array<std::uint8_t, kScriptBytes> ScrollScript = script_area();
}  // namespace data
// Length of the built-in script, 490; it stays so when a replaced script is loaded.
const std::size_t kScriptLength = kScriptText.size();

// Holds no tune: the event count at offset 20 is 0.
namespace data {
std::array<std::uint8_t, kTuneBytes> TuneArea{};
}  // namespace data

}  // namespace intro
