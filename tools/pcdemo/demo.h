// The platform demo: a text screen with a box, the 16 colours on the 8
// backgrounds, a blinking word and all 256 code page 437 glyphs; every key is
// echoed as its BIOS key word. Esc ends it with 0, Ctrl+Break with 255.
#pragma once

#include "pc/machine.h"

namespace pcdemo {

int demo_main(pc::Machine& m);

}  // namespace pcdemo
