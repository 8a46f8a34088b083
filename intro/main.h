#pragma once

#include "pc/machine.h"

namespace intro {

// The program's main routine on a machine; returns the DOS return code.
int intro_main(pc::Machine& m);

}  // namespace intro
