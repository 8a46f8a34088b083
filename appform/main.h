#pragma once

#include "pc/machine.h"

namespace appform {

// The program's main routine on a machine; returns the exit code.
int AppformMain(pc::Machine& m);

}  // namespace appform
