// The ANSI interpreter with its music player on any texts, one after another
// on one console (modes, colours and music settings carry over). Input: texts
// as appform_text.h reads them; flag bit 0 ends the text with a line end.
// After each text the console keeps its promises, and the text took no longer
// than its notes can last.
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
    if (flags & 1)
      appform::AnsiWriteLn(text);
    else
      appform::AnsiWrite(text);
    FUZZ_CHECK(m.now() - before <= fuzz::kMaxClocksPerChar * (text.length + 2u));
    fuzz::check_console(m);
  }
  return 0;
}
