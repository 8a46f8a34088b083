// The text screen a DOS session would have left when the intro was started
// from it: what the executables (window, page) show before the intro begins.
#include <cstdint>

#include "intro/main.h"

namespace intro {

namespace {

constexpr const char* kDosSession[] = {
    "",
    "C:\\>cd \\KELVAST",
    "",
    "C:\\KELVAST>dir /w",
    "",
    " Volume in drive C is KELVAST",
    " Directory of C:\\KELVAST",
    "",
    "[.]             [..]            INTRO.EXE       APPFORM.EXE     FILE_ID.DIZ",
    "        3 file(s)        131,072 bytes",
    "                      21,495,808 bytes free",
    "",
    "C:\\KELVAST>intro",
};

}  // namespace

void leave_dos_session(pc::Machine& m) {
  for (const char* line : kDosSession) {
    for (const char* p = line; *p != 0; ++p) m.dos_write_char(std::uint8_t(*p));
    m.dos_write_char('\r');
    m.dos_write_char('\n');
  }
}

}  // namespace intro
