// One call on a board: the options, the connection (a drop file's inherited
// socket, or standard input and output), appform run on it with files kept,
// and one line for the journal on standard error when the call ends.
#include "board.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "appform/forms.h"
#include "appform/main.h"
#include "call_limits.h"
#include "kelvast/cli.h"
#include "pc/board.h"
#include "pc/board_backend.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "pc/terminal.h"

namespace appform_exe {

namespace {

// A telnet call's total time unless --time-limit says otherwise: a caller
// never holds a slot of the service for longer.
constexpr long kTelnetTimeLimit = 3600;

// Outside input made safe for one journal line: printable ASCII stays,
// anything else (and the quote and backslash) as \xNN.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

std::string Peer(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return "socket";
    return "local";
  }
  char host[INET6_ADDRSTRLEN] = "?";
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
  }
  if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
      // An IPv4 caller on a dual-stack socket: logged as IPv4.
      ::inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], host, sizeof host);
      return std::string(host) + ":" + std::to_string(ntohs(a->sin6_port));
    }
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    std::string peer = "[";
    peer += host;
    peer += "]:";
    peer += std::to_string(ntohs(a->sin6_port));
    return peer;
  }
  if (addr.ss_family == AF_UNIX) return "unix";
  return "socket";
}

std::string UtcNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string HowItEnded(const pc::board::BoardBackend& call, const pc::ProgramEnd& end) {
  using pc::board::CallEnd;
  switch (call.ended()) {
    case CallEnd::HangUp: return "hang-up";
    case CallEnd::TimeUp: return "time-up";
    case CallEnd::Idle: return "idle";
    case CallEnd::Signal: return "signal-" + std::to_string(call.signal_number());
    case CallEnd::Running: break;
  }
  switch (end.how) {
    case pc::ProgramEnd::How::Exit: return end.code == 0 ? "quit" : "error-" + std::to_string(end.code);
    case pc::ProgramEnd::How::CtrlBreak: return "ctrl-break";
    case pc::ProgramEnd::How::PowerOff: return "power-off-" + std::to_string(end.code);
    case pc::ProgramEnd::How::TimeLimit: return "time-limit";
  }
  return "quit";
}

}  // namespace

int RefuseCall(const BoardArgs& args, const std::string& why) {
  if (args.telnet && !pc::is_terminal(STDOUT_FILENO)) {
    static const char kLine[] = "Sorry, this board cannot take applications just now. Please call again later.\r\n";
    ssize_t n;
    do {
      n = ::write(STDOUT_FILENO, kLine, sizeof kLine - 1);
    } while (n < 0 && errno == EINTR);
  }
  std::fprintf(stderr, "appform: %s; the call is refused\n", why.c_str());
  return 1;
}

int RunBoardCall(const BoardArgs& args) {
  if (args.telnet == !args.door_file.empty())
    return kelvast::usage_error("appform", args.telnet ? "--door and --telnet exclude each other"
                                                       : "a board call needs --door or --telnet");
  if (args.stdio && args.door_file.empty()) return kelvast::usage_error("appform", "--stdio goes with --door");

  // The applications' directory (the current one without --dir) must take
  // new files, or no caller's save could succeed.
  {
    const std::string dir = args.dir.empty() ? "." : args.dir;
    const std::string named = args.dir.empty() ? "the current directory" : "--dir " + Printable(args.dir);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return RefuseCall(args, named + ": not a directory");
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
      return RefuseCall(args, named + ": applications cannot be saved there (" + std::strerror(errno) + ")");
  }

  pc::board::CallOptions options;
  options.idle_limit = std::chrono::seconds(args.idle);
  std::string caller;
  bool door_handle = false;
  if (args.telnet) {
    options.kind = pc::board::CallOptions::Kind::Telnet;
    if (pc::is_terminal(STDIN_FILENO)) {
      std::fprintf(stderr,
                   "appform: --telnet takes a connection on standard input (from inetd or systemd), not a terminal\n");
      return 1;
    }
    options.in_fd = STDIN_FILENO;
    options.out_fd = STDOUT_FILENO;
    options.time_left = std::chrono::seconds(args.time_limit > 0 ? args.time_limit : kTelnetTimeLimit);
  } else {
    pc::board::DropFile drop;
    std::string err;
    if (!pc::board::read_dropfile(args.door_file, drop, err)) {
      std::fprintf(stderr, "appform: %s\n", Printable(err).c_str());
      return 1;
    }
    options.kind = pc::board::CallOptions::Kind::Door;
    // The caller is on standard input and output for a local call, a serial
    // port by name (none here: the board hands the door its caller that way)
    // and with --stdio; else on the descriptor the file names.
    if (args.stdio || drop.handle < 0) {
      options.in_fd = STDIN_FILENO;
      options.out_fd = STDOUT_FILENO;
    } else {
      options.in_fd = options.out_fd = drop.handle;
      door_handle = true;
    }
    options.telnet_layer = drop.connection == pc::board::DropFile::Connection::Telnet;
    options.ascii = drop.emulation == pc::board::DropFile::Emulation::Ascii;
    long left = drop.seconds_left;
    if (args.time_limit > 0 && args.time_limit < left) left = args.time_limit;
    // No time left: the call ends at once, with the line that says so.
    options.time_left = std::chrono::seconds(left > 0 ? left : 1);
    caller = " node=";
    caller += std::to_string(drop.node);
    caller += " caller=\"";
    caller += Printable(drop.alias);
    caller += '"';
  }

  const std::string peer = Peer(options.in_fd);
  const std::string start = UtcNow();
  auto journal = [&](const std::string& ended, const std::string& saved, const std::string& terminal) {
    std::string line = "appform: call peer=";
    for (const std::string& part : {peer, caller, std::string(" start="), start, std::string(" end="), UtcNow(),
                                    std::string(" ended="), ended, std::string(" saved="), saved})
      line += part;
    if (!terminal.empty()) line += " terminal=" + Printable(terminal);
    std::fprintf(stderr, "%s\n", line.c_str());
  };

  // The limits kept here: calls at once, and the DOS directory's fill. A
  // caller past them gets one line and nothing else.
  const std::string dos_dir = args.dir.empty() ? "." : args.dir;
  CallSlot slot;
  if (args.max_calls > 0) {
    if (SameDirectory(args.run_dir, dos_dir)) {
      std::fprintf(stderr, "appform: --run-dir %s is the DOS directory; the lock files go elsewhere\n",
                   Printable(args.run_dir).c_str());
      return 1;
    }
    std::string why;
    const CallSlot::Result r = slot.take(args.run_dir, args.max_calls, why);
    if (r == CallSlot::Result::Error) {
      std::fprintf(stderr, "appform: --run-dir %s: %s\n", Printable(args.run_dir).c_str(), why.c_str());
      return 1;
    }
    if (r == CallSlot::Result::Busy) {
      const std::string line = "All " + std::to_string(args.max_calls) + " line" + (args.max_calls == 1 ? " is" : "s are") +
                               " busy. Please call again later.\r\n";
      RefuseCall(options.in_fd, options.out_fd, line.c_str());
      journal("busy", "none", "");
      return 0;
    }
  }
  {
    std::string why;
    if (DirectoryFull(dos_dir, args.max_files, args.max_bytes, why)) {
      RefuseCall(options.in_fd, options.out_fd, "This board takes no more applications today. Please call again.\r\n");
      journal("full", "none", "");
      return 0;
    }
    if (!why.empty()) {
      std::fprintf(stderr, "appform: --dir %s: %s\n", Printable(dos_dir).c_str(), why.c_str());
      return 1;
    }
  }

  std::string err;
  std::unique_ptr<pc::board::BoardBackend> call = pc::board::BoardBackend::open(options, &err);
  if (!call) {
    std::fprintf(stderr, "appform: %s%s\n", err.c_str(),
                 door_handle ? " (with --stdio the door takes its caller on standard input and output)" : "");
    return 1;
  }
  appform::forms::KeepExistingFiles = true;
  appform::forms::SavedFileNames.clear();
  pc::ProgramEnd end;
  {
    pc::Machine m(call.get());
    if (!args.dir.empty()) m.set_dos_directory(args.dir);
    end = pc::run_program(m, appform::AppformMain);
    pc::TextSnapshot snap;
    call->finish(pc::text_snapshot(m, snap) ? &snap : nullptr);
  }
  // Each name quoted, as the caller's is: a name with spaces forges no field.
  std::string saved;
  for (const std::string& name : appform::forms::SavedFileNames) {
    if (!saved.empty()) saved += ',';
    saved += '"' + Printable(name) + '"';
  }
  journal(HowItEnded(*call, end), saved.empty() ? std::string("none") : saved, call->terminal_type());
  return end.code;
}

}  // namespace appform_exe
