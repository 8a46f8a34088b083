// A headless machine with the intro attached and its data as shipped, and a
// recorder of port accesses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "intro/hw.h"
#include "intro/main.h"
#include "pc/machine.h"

namespace intro_test {

// One port access without its time, for comparing sequences.
struct Access {
  pc::PortAccess::Kind kind;
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Access& a) {
  static const char* kinds[] = {"in", "out", "cli", "sti"};
  return os << kinds[a.kind] << " " << std::hex << a.port << " " << unsigned(a.value) << std::dec;
}

inline Access out(std::uint16_t port, std::uint8_t v) { return {pc::PortAccess::Out, port, v}; }
inline Access in(std::uint16_t port, std::uint8_t v) { return {pc::PortAccess::In, port, v}; }
inline Access cli() { return {pc::PortAccess::Cli, 0, 0}; }
inline Access sti() { return {pc::PortAccess::Sti, 0, 0}; }

class IntroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    intro::attach_machine(m);
    intro::load_program_image();
    m.set_time_limit(pc::Clock(pc::kPitHz) * 3600);
  }
  void start_trace() {
    trace.clear();
    m.set_port_trace(&trace);
  }
  std::vector<Access> accesses() const {
    std::vector<Access> out;
    for (const pc::PortAccess& a : trace) out.push_back({a.kind, a.port, a.value});
    return out;
  }
  // Accesses other than the polls of the retrace bit.
  std::vector<Access> accesses_without_retrace_polls() const {
    std::vector<Access> out;
    for (const pc::PortAccess& a : trace)
      if (!(a.kind == pc::PortAccess::In && a.port == 0x3DA)) out.push_back({a.kind, a.port, a.value});
    return out;
  }

  pc::Machine m;
  std::vector<pc::PortAccess> trace;
};

}  // namespace intro_test
