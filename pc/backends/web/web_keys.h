// Page keys (KeyboardEvent.code, the modifiers, the character the key types)
// through the window backend's translator, as the key-down and the text it
// types, so that a key gives the same key event on the page as in the window.
#pragma once

#include <SDL.h>

#include "sdl_keys.h"

namespace pc::web {

// Modifier bits as the page reports them.
inline constexpr int kModShift = 1, kModCtrl = 2, kModAlt = 4, kModAltGr = 8, kModNumLock = 16;

// The SDL scan code (the USB usage) of a KeyboardEvent.code name;
// SDL_SCANCODE_UNKNOWN for keys the PC keyboard lacks.
SDL_Scancode scancode_of(const char* code);

// One key-down of the page: its actions, as the window's translator gives
// them for the key-down and the text event that follow such a key. An empty
// code is text alone: its characters are typed with scan code 0.
void translate(sdl::KeyTranslator& keys, const char* code, int mods, bool repeat, const char* text,
               sdl::KeyActions& out);

}  // namespace pc::web
