// The telnet layer of a caller's connection, through libtelnet, and the
// caller's terminal type looked up in a fixed list.
#include <cstddef>
#include <stddef.h>
// libtelnet.h uses size_t without including its header.
#include <libtelnet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "pc/board.h"

namespace pc::board {

namespace {

struct KnownTerminal {
  const char* name;  // upper case
  Charset charset;
  bool ice_colours;
};

// Terminal types callers' programs announce. Board terminals want code page
// 437 and take bright backgrounds; the Unix terminals want UTF-8.
constexpr KnownTerminal kKnownTerminals[] = {
    {"ANSI", Charset::Cp437, false},         {"ANSI-BBS", Charset::Cp437, true},
    {"PC-ANSI", Charset::Cp437, false},      {"PCANSI", Charset::Cp437, false},
    {"SYNCTERM", Charset::Cp437, true},      {"CTERM", Charset::Cp437, true},
    {"NETRUNNER", Charset::Cp437, true},     {"QODEM", Charset::Cp437, false},
    {"MTELNET", Charset::Cp437, true},       {"IBMPC", Charset::Cp437, false},
    {"XTERM", Charset::Utf8, false},         {"XTERM-256COLOR", Charset::Utf8, false},
    {"XTERM-COLOR", Charset::Utf8, false},   {"XTERM-DIRECT", Charset::Utf8, false},
    {"SCREEN", Charset::Utf8, false},        {"SCREEN-256COLOR", Charset::Utf8, false},
    {"TMUX", Charset::Utf8, false},          {"TMUX-256COLOR", Charset::Utf8, false},
    {"RXVT", Charset::Utf8, false},          {"RXVT-UNICODE", Charset::Utf8, false},
    {"RXVT-UNICODE-256COLOR", Charset::Utf8, false},
    {"ALACRITTY", Charset::Utf8, false},     {"XTERM-KITTY", Charset::Utf8, false},
    {"FOOT", Charset::Utf8, false},          {"LINUX", Charset::Utf8, false},
    {"VT220", Charset::Utf8, false},         {"VT100", Charset::Utf8, false},
};

constexpr std::size_t kTerminalNameMax = 40;
// Terminal types asked for at most, one after the other (RFC 1091: each
// SEND gives the client's next name; the last one comes again at the end).
constexpr int kTerminalTypesMax = 8;

constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// A window size beyond this is taken as this: nothing we draw needs more.
constexpr int kMaxWindowSide = 1000;

}  // namespace

TerminalType classify_terminal_type(std::string_view name) {
  if (name.empty() || name.size() > kTerminalNameMax) return {};
  std::string upper;
  for (char c : name) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  for (const KnownTerminal& t : kKnownTerminals) {
    if (upper == t.name) return {t.charset, t.ice_colours, true};
  }
  return {};
}

struct Telnet::Impl {
  Telnet* self = nullptr;
  Callbacks cb;
  bool negotiate = false;
  telnet_t* t = nullptr;
  // The names the caller gave so far; done once one is chosen.
  std::vector<std::string> ttypes;
  int ttype_requests = 0;
  bool ttype_done = false;

  static void on_event(telnet_t*, telnet_event_t* ev, void* user) { static_cast<Impl*>(user)->event(*ev); }

  // One name of the caller's list: a known one is taken at once; an unknown
  // one asks for the next, until the list ends (a name comes again) or is
  // long enough; then the first name it gave stands.
  void terminal_type(std::string_view name) {
    if (ttype_done) return;
    if (name.size() > kTerminalNameMax) name = name.substr(0, kTerminalNameMax);
    const bool repeat = std::find(ttypes.begin(), ttypes.end(), name) != ttypes.end();
    if (!repeat) ttypes.emplace_back(name);
    std::string_view chosen;
    if (classify_terminal_type(name).known) {
      chosen = name;
    } else if (repeat || ttype_requests >= kTerminalTypesMax || !negotiate) {
      chosen = ttypes.front();
    } else {
      ++ttype_requests;
      telnet_ttype_send(t);
      return;
    }
    ttype_done = true;
    if (cb.terminal_type) cb.terminal_type(chosen);
  }

  void event(const telnet_event_t& ev) {
    switch (ev.type) {
      case TELNET_EV_DATA:
        if (cb.data && ev.data.size) cb.data(ev.data.buffer, ev.data.size);
        break;
      case TELNET_EV_SEND:
        if (cb.transmit && ev.data.size) cb.transmit(ev.data.buffer, ev.data.size);
        break;
      case TELNET_EV_WILL:
        if (ev.neg.telopt == TELNET_TELOPT_TTYPE && ttype_requests == 0) {
          ++ttype_requests;
          telnet_ttype_send(t);
        }
        break;
      case TELNET_EV_SUBNEGOTIATION:
        if (ev.sub.telopt == TELNET_TELOPT_NAWS && ev.sub.size == 4) {
          auto b = reinterpret_cast<const unsigned char*>(ev.sub.buffer);
          int w = std::min((b[0] << 8) | b[1], kMaxWindowSide);
          int h = std::min((b[2] << 8) | b[3], kMaxWindowSide);
          self->columns_ = w;
          self->rows_ = h;
          if (cb.window_size) cb.window_size(w, h);
        }
        break;
      case TELNET_EV_TTYPE:
        if (ev.ttype.cmd == TELNET_TTYPE_IS && ev.ttype.name) terminal_type(ev.ttype.name);
        break;
      case TELNET_EV_ERROR:
        if (cb.protocol_error) cb.protocol_error(ev.error.msg ? ev.error.msg : "telnet protocol error");
        break;
      default:
        break;  // warnings, other options: nothing for us
    }
  }
};

Telnet::Telnet(Callbacks cb, bool negotiate) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->cb = std::move(cb);
  impl_->negotiate = negotiate;
  impl_->t = telnet_init(kOptions, &Impl::on_event, 0, impl_.get());
}

Telnet::~Telnet() {
  if (impl_->t) telnet_free(impl_->t);
}

void Telnet::start() {
  if (!impl_->negotiate || !impl_->t) return;
  telnet_negotiate(impl_->t, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(impl_->t, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(impl_->t, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(impl_->t, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(impl_->t, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(impl_->t, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(impl_->t, TELNET_DO, TELNET_TELOPT_TTYPE);
}

void Telnet::receive(const char* bytes, std::size_t n) {
  if (impl_->t && n) telnet_recv(impl_->t, bytes, n);
}

void Telnet::send(const char* bytes, std::size_t n) {
  if (impl_->t && n) telnet_send(impl_->t, bytes, n);
}

}  // namespace pc::board
