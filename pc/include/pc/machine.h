// The virtual PC: one machine object with a virtual clock, the few devices the
// programs touch (VGA, timer, speaker, keyboard), the BIOS data area and the
// BIOS/DOS services they call. It knows nothing of either program and nothing
// of where frames, sound and keys go; a Backend does that.
//
// A machine has two faces: ProgramFace (pc/program.h), what a program running
// on it may call, and HostFace (pc/host.h), what the host does with it.
#pragma once

#include "pc/host.h"
#include "pc/program.h"

namespace pc {

class Machine : public ProgramFace, public HostFace {
 public:
  // A machine in text mode 3 with a blank screen, as DOS leaves it. Without a
  // backend it runs headless.
  explicit Machine(Backend* backend = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
};

}  // namespace pc
