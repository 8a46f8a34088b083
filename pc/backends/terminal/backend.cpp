// The terminal backend: the machine's text screen through a terminal session,
// host input into the machine, and virtual time kept level with the wall clock.
#include "pc/term_session.h"
#include "pc/terminal.h"

namespace pc {

std::unique_ptr<TerminalBackend> TerminalBackend::open(int in_fd, int out_fd, std::string* err) {
  auto session = TerminalSession::open(in_fd, out_fd, err);
  if (!session) return nullptr;
  return std::unique_ptr<TerminalBackend>(new TerminalBackend(std::move(session)));
}

TerminalBackend::~TerminalBackend() = default;

void TerminalBackend::mode_changed(Machine&) { session_->loop().presenter.request_redraw(); }

void TerminalBackend::frame(Machine& m) {
  if (session_->is_open()) session_->loop().frame(m);
}

void TerminalBackend::wait(Machine& m, Clock until) {
  if (session_->is_open()) session_->loop().wait(m, until);
}

}  // namespace pc
