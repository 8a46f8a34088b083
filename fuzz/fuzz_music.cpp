// The ANSI music player on any music texts, one after another (its settings
// carry over). Input: texts as appform_text.h reads them (the flag byte is
// unused). After each text the player's settings are in range, the speaker is
// off and the text took no longer than its notes can last.
#include <cstddef>
#include <cstdint>

#include "appform_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::each_text_on_console(data, size, 1,
                             [](const appform::ShortString& text, std::uint8_t) { appform::PlayMusic(text); });
  return 0;
}
