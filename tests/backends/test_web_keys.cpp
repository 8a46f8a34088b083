// Page keys (KeyboardEvent.code, modifiers, typed character) to BIOS key
// words, through the window's translator: the same words as in the window.
#include <gtest/gtest.h>

#include <vector>

#include "web_keys.h"

namespace {

using pc::sdl::KeyActions;
using pc::sdl::KeyTranslator;
using namespace pc::web;

constexpr std::uint16_t kBreak = 0xFFFF, kFullscreen = 0xFFFE;

struct PageKey {
  const char* code;
  int mods;
  const char* text;  // KeyboardEvent.key when it is one character, else ""
  bool repeat;
  std::vector<std::uint16_t> words;
};

std::vector<std::uint16_t> words_of(KeyTranslator& t, const PageKey& k) {
  KeyActions a;
  translate(t, k.code, k.mods, k.repeat, k.text, a);
  std::vector<std::uint16_t> out;
  if (a.toggle_fullscreen) out.push_back(kFullscreen);
  for (std::size_t i = 0; i < a.count; ++i) out.push_back(a.keys[i].is_ctrl_break() ? kBreak : a.keys[i].word);
  return out;
}

class PageKeyTable : public ::testing::TestWithParam<PageKey> {};

TEST_P(PageKeyTable, GivesTheWindowsKeyWord) {
  KeyTranslator t;
  EXPECT_EQ(words_of(t, GetParam()), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PageKeyTable,
    ::testing::Values(
        PageKey{"KeyA", 0, "a", false, {0x1E61}}, PageKey{"KeyA", kModShift, "A", false, {0x1E41}},
        PageKey{"KeyA", kModCtrl, "a", false, {0x1E01}}, PageKey{"KeyA", kModAlt, "a", false, {0x1E00}},
        PageKey{"KeyZ", 0, "z", false, {0x2C7A}}, PageKey{"Digit1", kModShift, "!", false, {0x0221}},
        PageKey{"Digit0", 0, "0", false, {0x0B30}}, PageKey{"Digit2", kModAlt, "2", false, {0x7900}},
        PageKey{"Enter", 0, "", false, {0x1C0D}}, PageKey{"NumpadEnter", 0, "", false, {0x1C0D}},
        PageKey{"Backspace", 0, "", false, {0x0E08}}, PageKey{"Tab", 0, "", false, {0x0F09}},
        PageKey{"Tab", kModShift, "", false, {0x0F00}}, PageKey{"Space", 0, " ", false, {0x3920}},
        PageKey{"Escape", 0, "", false, {0x011B}}, PageKey{"ArrowUp", 0, "", false, {0x4800}},
        PageKey{"ArrowLeft", kModCtrl, "", false, {0x7300}}, PageKey{"PageDown", 0, "", false, {0x5100}},
        PageKey{"Delete", 0, "", false, {0x5300}}, PageKey{"F1", 0, "", false, {0x3B00}},
        PageKey{"F10", 0, "", false, {0x4400}}, PageKey{"F1", kModShift, "", false, {0x5400}},
        PageKey{"F11", 0, "", false, {}}, PageKey{"F12", 0, "", false, {}},
        // The keypad: digits with Num Lock, else the navigation keys.
        PageKey{"Numpad7", kModNumLock, "7", false, {0x4737}}, PageKey{"Numpad7", 0, "", false, {0x4700}},
        PageKey{"NumpadDecimal", kModNumLock, ".", false, {0x532E}},
        // Layouts: the character the layout types, with the key's scan code.
        PageKey{"KeyQ", kModAltGr, "@", false, {0x1040}}, PageKey{"Digit2", 0, "\xC3\xA9", false, {0x0382}},
        PageKey{"IntlYen", 0, "\xC2\xA5", false, {}},  // a key the PC lacks types nothing
        // Text without a key (an on-screen keyboard, an input method): the
        // characters with scan code 0; one outside code page 437 is dropped.
        PageKey{"", 0, "a", false, {0x0061}}, PageKey{"", 0, "\xE2\x96\x91", false, {0x00B0}},
        PageKey{"", 0, "\xC3\xA9x", false, {0x0082, 0x0078}}, PageKey{"", 0, "\xE2\x82\xAC", false, {}},
        PageKey{"", 0, "", false, {}},
        // Host keys and keys that give nothing.
        PageKey{"Enter", kModAlt, "", false, {kFullscreen}}, PageKey{"Enter", kModAlt, "", true, {}},
        PageKey{"KeyC", kModCtrl, "c", false, {kBreak}}, PageKey{"ShiftLeft", kModShift, "", false, {}},
        PageKey{"Lang1", 0, "", false, {}}, PageKey{"KeyE", 0, "\xE2\x82\xAC", false, {}}));

// One translator for a run of page keys: what one key leaves behind never
// changes the next (text typed alone right after Enter or Alt+A is typed).
TEST(PageKeySequence, EachKeyStandsAlone) {
  KeyTranslator t;
  const PageKey run[] = {
      {"Enter", 0, "", false, {0x1C0D}}, {"", 0, "Y", false, {0x0059}}, {"KeyA", kModAlt, "a", false, {0x1E00}},
      {"", 0, "b", false, {0x0062}},     {"ShiftLeft", kModShift, "", false, {}}, {"", 0, "c", false, {0x0063}},
      {"KeyD", 0, "d", false, {0x2064}},
  };
  for (const PageKey& k : run) EXPECT_EQ(words_of(t, k), k.words) << k.code << " " << k.text;
}

TEST(PageKeyCodes, NamesOutsideTheRulesAreUnknown) {
  EXPECT_EQ(scancode_of("F1"), SDL_SCANCODE_F1);
  EXPECT_EQ(scancode_of("F9"), SDL_SCANCODE_F9);
  EXPECT_EQ(scancode_of("F10"), SDL_SCANCODE_F10);
  EXPECT_EQ(scancode_of("Digit0"), SDL_SCANCODE_0);
  EXPECT_EQ(scancode_of("Numpad9"), SDL_SCANCODE_KP_9);
  for (const char* name : {"", "F0", "F13", "F1x", "F01", "Key", "Keya", "KeyAA", "Digit", "Digit10", "Numpad",
                           "numpad1", "enter"})
    EXPECT_EQ(scancode_of(name), SDL_SCANCODE_UNKNOWN) << name;
  EXPECT_EQ(scancode_of(nullptr), SDL_SCANCODE_UNKNOWN);
}

}  // namespace
