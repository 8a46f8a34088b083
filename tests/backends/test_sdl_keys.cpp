// Window keys to BIOS key words, fed as SDL events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdl_keys.h"

namespace {

using pc::sdl::KeyActions;
using pc::sdl::KeyTranslator;

// A press built from a zeroed event, so the repeat flag is 0. The modifiers travel in the event
// alone and SDL's own keyboard state is not changed; a test that wants auto-repeat sets the flag
// on the result.
SDL_Event key_down(SDL_Scancode sc, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.keysym.mod = mod;
  return e;
}

// The event is zeroed and the copy stops one byte short of the array, so the text stays
// zero-terminated; a longer string is cut there, even inside a UTF-8 sequence.
SDL_Event text_input(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

// Feeds the events in order; returns the key words, with Break as 0xFFFF and
// a full-screen toggle as 0xFFFE.
std::vector<std::uint16_t> feed(KeyTranslator& t, std::initializer_list<SDL_Event> events) {
  std::vector<std::uint16_t> words;
  for (const SDL_Event& e : events) {
    // Fresh for each event, so keys or a toggle from the event before are not counted again.
    KeyActions a;
    t.feed(e, a);
    if (a.toggle_fullscreen) words.push_back(0xFFFE);
    // Break is tested before the word is read, so the word a Break carries does not matter here.
    for (std::size_t i = 0; i < a.count; ++i) words.push_back(a.keys[i].is_ctrl_break() ? 0xFFFF : a.keys[i].word);
  }
  return words;
}

// One row of the table. The name also becomes part of the gtest test name, so it must be unique
// and made of letters and digits.
struct KeyCase {
  const char* name;
  SDL_Scancode sc;
  Uint16 mod;
  const char* text;  // the text event the window system sends after the key, or nullptr
  std::vector<std::uint16_t> words;
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, GivesTheBiosKeyWord) {
  const KeyCase& c = GetParam();
  KeyTranslator t;
  // Key and text go through one translator, because the text alone has no scan code: A then "a"
  // gives 0x1E61, 0x1E from the key and 0x61 from the text. Without a text only the press is sent,
  // so the word has to come from the key itself.
  const auto got = c.text ? feed(t, {key_down(c.sc, c.mod), text_input(c.text)}) : feed(t, {key_down(c.sc, c.mod)});
  EXPECT_EQ(got, c.words);
}

const Uint16 kNum = KMOD_NUM;

// The high byte is the scan code, the low byte the character or 0. Shift on a letter changes only
// the character (0x1E61, 0x1E41), Ctrl+A gives 0x61 & 0x1F = 0x01, and keypad 7 is 0x4737 with Num
// Lock but 0x4700 without. Left Alt gives one word with no character and the text after it adds
// nothing, while right Alt lets the text through: 0x10 and '@' make 0x1040. U+00F6 becomes byte
// 0x94 of code page 437; the euro sign has no byte there, so nothing is delivered.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(
        KeyCase{"a", SDL_SCANCODE_A, KMOD_NONE, "a", {0x1E61}},
        KeyCase{"ShiftA", SDL_SCANCODE_A, KMOD_LSHIFT, "A", {0x1E41}},
        KeyCase{"z", SDL_SCANCODE_Z, KMOD_NONE, "z", {0x2C7A}},
        KeyCase{"Digit1", SDL_SCANCODE_1, KMOD_NONE, "1", {0x0231}},
        KeyCase{"Digit0", SDL_SCANCODE_0, KMOD_NONE, "0", {0x0B30}},
        KeyCase{"Space", SDL_SCANCODE_SPACE, KMOD_NONE, " ", {0x3920}},
        KeyCase{"Comma", SDL_SCANCODE_COMMA, KMOD_NONE, ",", {0x332C}},
        KeyCase{"Enter", SDL_SCANCODE_RETURN, KMOD_NONE, nullptr, {0x1C0D}},
        KeyCase{"CtrlEnter", SDL_SCANCODE_RETURN, KMOD_LCTRL, nullptr, {0x1C0A}},
        KeyCase{"KeypadEnter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, nullptr, {0x1C0D}},
        KeyCase{"Esc", SDL_SCANCODE_ESCAPE, KMOD_NONE, nullptr, {0x011B}},
        KeyCase{"Backspace", SDL_SCANCODE_BACKSPACE, KMOD_NONE, nullptr, {0x0E08}},
        KeyCase{"Tab", SDL_SCANCODE_TAB, KMOD_NONE, nullptr, {0x0F09}},
        KeyCase{"ShiftTab", SDL_SCANCODE_TAB, KMOD_RSHIFT, nullptr, {0x0F00}},
        KeyCase{"Up", SDL_SCANCODE_UP, KMOD_NONE, nullptr, {0x4800}},
        KeyCase{"Down", SDL_SCANCODE_DOWN, KMOD_NONE, nullptr, {0x5000}},
        KeyCase{"Left", SDL_SCANCODE_LEFT, KMOD_NONE, nullptr, {0x4B00}},
        KeyCase{"Right", SDL_SCANCODE_RIGHT, KMOD_NONE, nullptr, {0x4D00}},
        KeyCase{"CtrlLeft", SDL_SCANCODE_LEFT, KMOD_LCTRL, nullptr, {0x7300}},
        KeyCase{"Home", SDL_SCANCODE_HOME, KMOD_NONE, nullptr, {0x4700}},
        KeyCase{"End", SDL_SCANCODE_END, KMOD_NONE, nullptr, {0x4F00}},
        KeyCase{"PageUp", SDL_SCANCODE_PAGEUP, KMOD_NONE, nullptr, {0x4900}},
        KeyCase{"PageDown", SDL_SCANCODE_PAGEDOWN, KMOD_NONE, nullptr, {0x5100}},
        KeyCase{"Insert", SDL_SCANCODE_INSERT, KMOD_NONE, nullptr, {0x5200}},
        KeyCase{"Delete", SDL_SCANCODE_DELETE, KMOD_NONE, nullptr, {0x5300}},
        KeyCase{"F1", SDL_SCANCODE_F1, KMOD_NONE, nullptr, {0x3B00}},
        KeyCase{"F10", SDL_SCANCODE_F10, KMOD_NONE, nullptr, {0x4400}},
        KeyCase{"ShiftF1", SDL_SCANCODE_F1, KMOD_LSHIFT, nullptr, {0x5400}},
        KeyCase{"CtrlF2", SDL_SCANCODE_F2, KMOD_LCTRL, nullptr, {0x5F00}},
        KeyCase{"AltF10", SDL_SCANCODE_F10, KMOD_LALT, nullptr, {0x7100}},
        KeyCase{"F11NotInStandardBios", SDL_SCANCODE_F11, KMOD_NONE, nullptr, {}},
        KeyCase{"KeypadDigitNumLock", SDL_SCANCODE_KP_7, kNum, "7", {0x4737}},
        KeyCase{"KeypadPointNumLock", SDL_SCANCODE_KP_PERIOD, kNum, ".", {0x532E}},
        KeyCase{"KeypadHome", SDL_SCANCODE_KP_7, KMOD_NONE, nullptr, {0x4700}},
        KeyCase{"KeypadDown", SDL_SCANCODE_KP_2, KMOD_NONE, nullptr, {0x5000}},
        KeyCase{"KeypadCentreAlone", SDL_SCANCODE_KP_5, KMOD_NONE, nullptr, {}},
        KeyCase{"KeypadPlus", SDL_SCANCODE_KP_PLUS, KMOD_NONE, "+", {0x4E2B}},
        KeyCase{"KeypadStar", SDL_SCANCODE_KP_MULTIPLY, KMOD_NONE, "*", {0x372A}},
        KeyCase{"CtrlA", SDL_SCANCODE_A, KMOD_LCTRL, nullptr, {0x1E01}},
        KeyCase{"AltX", SDL_SCANCODE_X, KMOD_LALT, "x", {0x2D00}},
        KeyCase{"Alt1", SDL_SCANCODE_1, KMOD_LALT, "1", {0x7800}},
        KeyCase{"AltGrGivesTheCharacter", SDL_SCANCODE_Q, KMOD_RALT, "@", {0x1040}},
        KeyCase{"Latin1ToCodePage437", SDL_SCANCODE_SEMICOLON, KMOD_NONE, "\xC3\xB6", {0x2794}},
        KeyCase{"NoCodePage437Byte", SDL_SCANCODE_E, KMOD_RALT, "\xE2\x82\xAC", {}},
        KeyCase{"CtrlC", SDL_SCANCODE_C, KMOD_LCTRL, nullptr, {0xFFFF}},
        KeyCase{"CtrlBreak", SDL_SCANCODE_PAUSE, KMOD_RCTRL, nullptr, {0xFFFF}},
        KeyCase{"PauseAlone", SDL_SCANCODE_PAUSE, KMOD_NONE, nullptr, {}},
        KeyCase{"AltEnterTogglesFullScreen", SDL_SCANCODE_RETURN, KMOD_LALT, nullptr, {0xFFFE}},
        KeyCase{"ShiftAlone", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, nullptr, {}},
        KeyCase{"CtrlAlone", SDL_SCANCODE_RCTRL, KMOD_RCTRL, nullptr, {}},
        KeyCase{"AltAlone", SDL_SCANCODE_LALT, KMOD_LALT, nullptr, {}},
        KeyCase{"CapsLockAlone", SDL_SCANCODE_CAPSLOCK, KMOD_NONE, nullptr, {}}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// The Shift press gives no word and must not disturb the pairing of B with its text: 0x30 and 0x42
// make 0x3042.
TEST(KeyTranslator, ModifierBeforeALetterKeepsTheLetter) {
  KeyTranslator t;
  EXPECT_EQ(feed(t, {key_down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), key_down(SDL_SCANCODE_B, KMOD_LSHIFT),
                     text_input("B")}),
            (std::vector<std::uint16_t>{0x3042}));
}

TEST(KeyTranslator, TextWithoutAKeyHasScanCodeZero) {
  // Several characters at once (an input method): only the first had a key.
  KeyTranslator t;
  // The scan code 0x1E goes to 'a' alone; U+00E9 becomes 0x82 in code page 437 and '!' stays 0x21,
  // both under a high byte of 0.
  EXPECT_EQ(feed(t, {key_down(SDL_SCANCODE_A), text_input("a\xC3\xA9!")}),
            (std::vector<std::uint16_t>{0x1E61, 0x0082, 0x0021}));
  // The same translator goes on here, so a scan code kept from the A key would show as 0x1E62.
  EXPECT_EQ(feed(t, {text_input("b")}), (std::vector<std::uint16_t>{0x0062}));
}

TEST(KeyTranslator, RepeatedKeysAreAllDelivered) {
  KeyTranslator t;
  // No key-up comes between the presses. Each J pairs with its own text and each Down needs none,
  // so six events give four words.
  EXPECT_EQ(feed(t, {key_down(SDL_SCANCODE_J), text_input("j"), key_down(SDL_SCANCODE_J), text_input("j"),
                     key_down(SDL_SCANCODE_DOWN), key_down(SDL_SCANCODE_DOWN)}),
            (std::vector<std::uint16_t>{0x246A, 0x246A, 0x5000, 0x5000}));
}

TEST(KeyTranslator, HeldFullScreenAndBreakKeysActOnce) {
  KeyTranslator t;
  SDL_Event alt_enter = key_down(SDL_SCANCODE_RETURN, KMOD_LALT), ctrl_c = key_down(SDL_SCANCODE_C, KMOD_LCTRL);
  SDL_Event alt_enter_again = alt_enter, ctrl_c_again = ctrl_c;
  // SDL sets this flag on the presses it makes for a held key. Acting on them would flip the
  // screen back and forth, so five events must give one toggle and one Break.
  alt_enter_again.key.repeat = ctrl_c_again.key.repeat = 1;
  EXPECT_EQ(feed(t, {alt_enter, alt_enter_again, alt_enter_again, ctrl_c, ctrl_c_again}),
            (std::vector<std::uint16_t>{0xFFFE, 0xFFFF}));
}

TEST(KeyTranslator, MalformedTextIsSkipped) {
  KeyTranslator t;
  // 0xC3 lacks its continuation byte and 0xE2 0x82 its third, yet the '(' and 'x' that break them
  // off must still be delivered. 0xED 0xA0 0x80 would encode the surrogate U+D800, which UTF-8
  // forbids, and is dropped whole before 'y'.
  EXPECT_EQ(feed(t, {text_input("\xFF\xC3(\xE2\x82x\xED\xA0\x80y")}),
            (std::vector<std::uint16_t>{0x0028, 0x0078, 0x0079}));
}

TEST(KeyTranslator, ScanCodesOfEveryLetter) {
  // Set 1 scan codes by keyboard row.
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  // The codes run on along each row from its first letter, so 'd', third in its row, is 0x1E + 2 =
  // 0x20.
  const std::uint8_t first[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r) {
    for (std::size_t i = 0; rows[r][i] != 0; ++i) {
      // SDL numbers its letter scancodes alphabetically, not by row, so the offset from 'a' finds
      // the key: 'q' is SDL_SCANCODE_A + 16.
      const auto sc = SDL_Scancode(SDL_SCANCODE_A + (rows[r][i] - 'a'));
      EXPECT_EQ(pc::sdl::scan_code_of(sc), first[r] + i) << rows[r][i];
    }
  }
}

// What ends the wait on the last screen after the program has ended.
TEST(EndsHold, KeysClicksAndClosingButNotModifiersRepeatsOrText) {
  // SDL_Event is a union whose members all start with the type, so the callback can fill in
  // e.window or e.button and leave the type intact.
  auto with = [](Uint32 type, auto set) {
    SDL_Event e{};
    e.type = type;
    set(e);
    return e;
  };
  SDL_Event repeated = key_down(SDL_SCANCODE_RETURN);
  repeated.key.repeat = 1;
  // The event type alone does not decide: closing, uncovering and losing focus all arrive as
  // SDL_WINDOWEVENT, and of these only closing ends the wait.
  const struct {
    const char* name;
    SDL_Event e;
    bool ends;
  } cases[] = {
      {"a letter", key_down(SDL_SCANCODE_A), true},
      {"Enter", key_down(SDL_SCANCODE_RETURN), true},
      {"Esc", key_down(SDL_SCANCODE_ESCAPE), true},
      {"Ctrl+C", key_down(SDL_SCANCODE_C, KMOD_LCTRL), true},
      {"Enter held down (the key that ended the program)", repeated, false},
      {"Shift alone", key_down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), false},
      {"Alt alone (Alt+Tab to another window)", key_down(SDL_SCANCODE_LALT, KMOD_LALT), false},
      {"Num Lock", key_down(SDL_SCANCODE_NUMLOCKCLEAR), false},
      {"the text after a key", text_input("5"), false},
      {"a key let go", with(SDL_KEYUP, [](SDL_Event& e) { e.key.keysym.scancode = SDL_SCANCODE_A; }), false},
      {"a click", with(SDL_MOUSEBUTTONDOWN, [](SDL_Event& e) { e.button.button = SDL_BUTTON_LEFT; }), true},
      {"a button let go", with(SDL_MOUSEBUTTONUP, [](SDL_Event&) {}), false},
      {"the pointer moving", with(SDL_MOUSEMOTION, [](SDL_Event&) {}), false},
      {"the window closed", with(SDL_WINDOWEVENT, [](SDL_Event& e) { e.window.event = SDL_WINDOWEVENT_CLOSE; }), true},
      {"the last window gone", with(SDL_QUIT, [](SDL_Event&) {}), true},
      {"the window uncovered", with(SDL_WINDOWEVENT, [](SDL_Event& e) { e.window.event = SDL_WINDOWEVENT_EXPOSED; }),
       false},
      {"focus lost", with(SDL_WINDOWEVENT, [](SDL_Event& e) { e.window.event = SDL_WINDOWEVENT_FOCUS_LOST; }), false},
  };
  for (const auto& c : cases) EXPECT_EQ(pc::sdl::ends_hold(c.e), c.ends) << c.name;
}

}  // namespace
