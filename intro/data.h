// The intro's built-in data: the effect settings, the picture, the exit
// message, the scroll script, the built-in font and the tune.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace intro {

// The three effect settings, next to each other: OpeningEffect,
// AppearTransition, ClosingTransition. Each indexes its table directly.
inline constexpr std::uint8_t EffectSettings[3] = {1, 9, 10};
inline constexpr std::uint8_t OpeningEffect = EffectSettings[0];
inline constexpr std::uint8_t AppearTransition = EffectSettings[1];
inline constexpr std::uint8_t ClosingTransition = EffectSettings[2];

inline constexpr std::size_t kOpeningEffects = 4;
inline constexpr std::size_t kTransitions = 11;
inline constexpr std::uint8_t kRunningFadeOut = 10;  // the closing transition that keeps the picture

static_assert(OpeningEffect < kOpeningEffects, "OpeningEffect selects one of 4 opening effects");
static_assert(AppearTransition < kTransitions, "AppearTransition selects one of 11 transitions");
static_assert(ClosingTransition < kTransitions, "ClosingTransition selects one of 11 transitions");

// The picture: 10 header bytes, a 768-byte palette, 320x200 pixels as in mode 13h.
inline constexpr std::size_t kPictureHeader = 10;
inline constexpr std::size_t kPaletteBytes = 768;
inline constexpr std::size_t kScreenWidth = 320;
inline constexpr std::size_t kScreenHeight = 200;
inline constexpr std::size_t kPixelBytes = kScreenWidth * kScreenHeight;
inline constexpr std::size_t kPaletteOffset = kPictureHeader;
inline constexpr std::size_t kPixelOffset = kPictureHeader + kPaletteBytes;
inline constexpr std::size_t kPictureBytes = kPixelOffset + kPixelBytes;  // 64778
// PictureRecord is the working copy that clear_picture blanks; PictureImage
// is the picture as shipped.
namespace data {
extern std::uint8_t PictureRecord[kPictureBytes];
}  // namespace data
extern const std::uint8_t PictureImage[kPictureBytes];
inline std::uint8_t* picture_palette() { return data::PictureRecord + kPaletteOffset; }
inline std::uint8_t* picture_pixels() { return data::PictureRecord + kPixelOffset; }

// The exit message, 64 text-screen characters, held XOR-scrambled with
// kExitMessageKey until the opening effect unscrambles it.
inline constexpr std::size_t kExitMessageLength = 64;
inline constexpr std::uint8_t kExitMessageKey = 0x5A;
namespace data {
extern std::array<std::uint8_t, kExitMessageLength> ExitMessage;
}  // namespace data

// The scroll script: one long line of text and bracket commands, ended by
// "[END]"; the rest of the area is zero.
inline constexpr std::size_t kScriptBytes = 7000;
namespace data {
extern std::array<std::uint8_t, kScriptBytes> ScrollScript;
}  // namespace data
extern const std::size_t kScriptLength;  // up to and including "[END]"

// The built-in bold 8x16 font: glyph g at byte 16 g, one byte per row.
inline constexpr std::size_t kBuiltInFontBytes = 4096;
extern const std::uint8_t BuiltInFont[kBuiltInFontBytes];

// The tune: a 36-byte header (event count at offset 20), then 4-byte events.
inline constexpr std::size_t kTuneBytes = 10000;
namespace data {
extern std::array<std::uint8_t, kTuneBytes> TuneArea;
}  // namespace data

// Puts the picture, the exit message (still scrambled), the script and the
// tune back as shipped, or as replaced (intro/parts.h).
void load_data();
// Puts the script area back: the replaced script, else the built-in one.
void load_script();

}  // namespace intro
