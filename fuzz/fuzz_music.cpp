// The ANSI music player on any music texts, one after another (its settings
// carry over). Input: texts as appform_text.h reads them (the flag byte is
// unused). After each text the player's settings are in range, the speaker is
// off and the text took no longer than its notes can last.
#include <cstddef>
#include <cstdint>

#include "appform_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::Machine m;
  appform::StartConsole(m);
  appform::InitAnsiDefaults();
  fuzz::TextReader in{data, size};
  appform::ShortString text;
  std::uint8_t flags = 0;
  while (in.next(text, flags)) {
    const pc::Clock before = m.now();
    appform::PlayMusic(text);
    FUZZ_CHECK(m.now() - before <= fuzz::kMaxClocksPerChar * (text.length + 1u));
    fuzz::check_console(m);
  }
  return 0;
}
