// The terminal backend: the machine's text screen through a terminal session,
// host input into the machine, and virtual time kept level with the wall clock.
#include <chrono>

#include "pc/terminal.h"

namespace pc {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct MachineInput : TerminalSession::Input {
  Machine& m;
  explicit MachineInput(Machine& machine) : m(machine) {}
  void key(std::uint16_t k) override { m.push_key(k); }
  void ctrl_break() override { m.ctrl_break(); }
  void power_off(int code) override { m.power_off(code); }
};

}  // namespace

std::unique_ptr<TerminalBackend> TerminalBackend::open(int in_fd, int out_fd, std::string* err) {
  auto session = TerminalSession::open(in_fd, out_fd, err);
  if (!session) return nullptr;
  return std::unique_ptr<TerminalBackend>(new TerminalBackend(std::move(session)));
}

TerminalBackend::~TerminalBackend() = default;

void TerminalBackend::redraw(Machine& m) {
  const bool text = text_snapshot(m, snap_);
  session_->present(text ? &snap_ : nullptr);
}

void TerminalBackend::mode_changed(Machine&) { session_->request_redraw(); }

void TerminalBackend::frame(Machine& m) {
  MachineInput in(m);
  session_->service(in);
  auto now = SteadyClock::now();
  if (session_->redraw_allowed(now)) redraw(m);
  else session_->request_redraw();
}

void TerminalBackend::wait(Machine& m, Clock until) {
  MachineInput in(m);
  const auto target = m.wall_time_of(until);
  auto now = SteadyClock::now();
  for (;;) {
    if (session_->service(in)) return;
    if (session_->redraw_due(now)) redraw(m);
    if (now >= target) return;
    session_->sleep(target);
    now = SteadyClock::now();
  }
}

}  // namespace pc
