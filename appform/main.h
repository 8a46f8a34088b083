// appform's main routine: the title, the menu loop and the closing screen.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace appform {

// The highlighted menu item, 1-5; kept when a form returns.
namespace menu {
extern std::int16_t MenuSelection;
// Set by item 5; ends the menu loop.
extern bool QuitRequested;
}  // namespace menu

// The program's main routine on a machine; returns the exit code.
int AppformMain(pc::Machine& m);

}  // namespace appform
