// The intro's main routine: start-up, the frame loop until a key, shutdown.
#pragma once

#include "pc/machine.h"

namespace intro {

// The program's main routine on a machine; returns the DOS return code.
int intro_main(pc::Machine& m);

// Puts every table and buffer back as shipped; intro_main starts with it.
void load_program_image();

// Writes what a DOS session would have left on the text screen when the
// intro was started from it (the executables do, before intro_main).
void leave_dos_session(pc::Machine& m);

}  // namespace intro
