// The live preview in a window: the intro with its sound, started again each
// time a replaced part changes (only the scroller for a changed script).
#pragma once

#include "pc/machine.h"
#include "watch.h"

namespace record {

// Runs until the intro ends or the window is closed; returns the exit code
// (1 when no window can be opened).
int run_window_preview(int (*main_routine)(pc::Machine&), PartsWatcher& watcher);

// What a preview does with a change seen at a frame: a new script restarts
// the scroller; any other part ends the run with `restart` set, for the
// caller to start it again.
void apply_change(pc::Machine& m, PartsWatcher& watcher, bool& restart);

}  // namespace record
