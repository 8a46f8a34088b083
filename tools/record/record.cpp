// kelvast-record: runs intro or appform on a headless machine, as fast as the code
// goes, with keys typed at given virtual times, and records what a person
// would have seen and heard: PNG pictures of frames, the speaker as WAV, the
// last text screen as UTF-8, video with sound, animated GIF. It ends with the
// program's own exit code and says on standard error how the program ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appform/main.h"
#include "intro/main.h"
#include "intro/parts.h"
#include "intro_parts.h"
#include "kelvast/options.h"
#include "keys.h"
#include "output_file.h"
#include "pc/cp437.h"
#include "pc/headless.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "preview.h"
#include "progress.h"
#include "recording.h"
#include "text_outputs.h"
#include "watch.h"

namespace {

using record::clock_of_seconds;

int usage_error(const std::string& why) { return kelvast::usage_error("kelvast-record", why); }

// Whether `path` can be written as a file, found without changing anything:
// an existing file is opened for writing, not truncated; a new one is created
// and removed again. Empty on success, else why not.
std::string cannot_write(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // Outputs are written beside their name and renamed over it: only a plain
    // file may stand there, never a device, a pipe or a link to elsewhere.
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (S_ISLNK(st.st_mode)) return "is a symbolic link; name the file itself";
    if (!S_ISREG(st.st_mode)) return "is not a regular file (a device or a pipe); outputs are written as whole files";
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno != ENOENT) return std::strerror(errno);
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(path.c_str());
  return {};
}

// Whether `dir` is a directory files can be made in.
std::string cannot_write_in(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

// "SECONDS:REST" -> seconds and rest.
bool split_timed(const std::string& arg, double& seconds, std::string& rest) {
  const std::size_t colon = arg.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (!kelvast::decimal_number(std::string_view(arg).substr(0, colon), 0, 1e6, seconds)) return false;
  rest = arg.substr(colon + 1);
  return true;
}

std::optional<pc::KeyEvent> key_of(const std::string& name) {
  struct Named {
    const char* name;
    std::uint8_t scan;
    std::uint8_t ch;
  };
  if (name == "Ctrl+Break") return pc::KeyEvent::ctrl_break();
  static const Named kNamed[] = {
      {"Enter", pc::scan::Enter, 13},   {"Esc", pc::scan::Esc, 27},         {"Space", pc::scan::Space, 32},
      {"Tab", pc::scan::Tab, 9},        {"Backspace", pc::scan::Backspace, 8}, {"Up", pc::scan::Up, 0},
      {"Down", pc::scan::Down, 0},      {"Left", pc::scan::Left, 0},        {"Right", pc::scan::Right, 0},
      {"Home", pc::scan::Home, 0},      {"End", pc::scan::End, 0},          {"PageUp", pc::scan::PageUp, 0},
      {"PageDown", pc::scan::PageDown, 0}, {"Insert", pc::scan::Insert, 0}, {"Delete", pc::scan::Delete, 0},
  };
  for (const Named& n : kNamed)
    if (name == n.name) return pc::key_word(n.scan, n.ch);
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    const int f = std::atoi(name.c_str() + 1);
    if (f >= 1 && f <= 10 && std::to_string(f) == name.substr(1)) return pc::key_word(std::uint8_t(pc::scan::F1 + f - 1), 0);
  }
  if (name.size() == 1 && name[0] >= 32 && name[0] < 127) return pc::key_word(pc::scan_code_of_ascii(char32_t(name[0])), std::uint8_t(name[0]));
  return std::nullopt;
}

struct Shot {
  pc::Clock time;
  std::string path;
  bool done = false;
};

// What the command line asks for.
struct Request {
  std::string program;
  int (*main_routine)(pc::Machine&) = nullptr;
  double seconds = 60;
  double hold_seconds = 2;
  bool watch = false, headless = false;
  bool dos_session = true;  // the intro starts from the screen a DOS session left
  record::IntroPartFiles part_files;
  std::vector<record::TimedKey> keys;
  record::TextOptions text;
  std::vector<Shot> shots;
  std::string png_path, text_path, wav_path, dos_dir;
  record::MediaOptions media;
  std::vector<std::string> key_files;  // inputs, as the outputs must not replace them
};

using Option = kelvast::Option<Request>;
using kelvast::Why;

// "SECONDS:FILE" of --shot and --ans.
Why timed_file(std::string_view option, std::string_view value, pc::Clock& time, std::string& path) {
  double t = 0;
  if (!split_timed(std::string(value), t, path) || path.empty()) return "bad " + std::string(option) + " " + std::string(value);
  time = clock_of_seconds(t);
  return {};
}

constexpr Option kOptions[] = {
    {"--time", "SECONDS", "stop after this much virtual time (default 60)",
     [](Request& r, std::string_view v) -> Why {
       if (!kelvast::decimal_number(v, 0, 1e6, r.seconds) || !(r.seconds > 0)) return "bad --time " + std::string(v);
       return {};
     }},
    {"--key", "SECONDS:KEY",
     "type KEY at that virtual time; KEY is one character or Enter, Esc, Space, Tab, Backspace, Up, Down, Left, "
     "Right, Home, End, PageUp, PageDown, Insert, Delete, F1-F10, Ctrl+Break",
     [](Request& r, std::string_view v) -> Why {
       double t = 0;
       std::string name;
       if (!split_timed(std::string(v), t, name)) return "bad --key " + std::string(v);
       const auto k = key_of(name);
       if (!k) return "unknown key \"" + name + "\"";
       r.keys.push_back({clock_of_seconds(t), *k});
       return {};
     }},
    {"--type", "SECONDS:TEXT",
     "type TEXT, one character per frame, from that time on; \\r types Enter, \\e Esc, \\t Tab, \\\\ a backslash",
     [](Request& r, std::string_view v) -> Why {
       double t = 0;
       std::string text, error;
       if (!split_timed(std::string(v), t, text)) return "bad --type " + std::string(v);
       if (!record::type_text(clock_of_seconds(t), text, key_of, r.keys, error))
         return "--type " + std::string(v) + ": " + error;
       return {};
     }},
    {"--key-file", "FILE", "keys from FILE: \"SECONDS KEY\" or \"SECONDS type TEXT\" a line, # starts a comment line",
     [](Request& r, std::string_view v) -> Why {
       std::string error;
       r.key_files.emplace_back(v);
       return record::read_key_file(std::string(v), key_of, r.keys, error) ? "" : error;
     }},
    {"--shot", "SECONDS:FILE", "PNG of the first frame that starts at or after that time",
     [](Request& r, std::string_view v) -> Why {
       Shot shot;
       Why why = timed_file("--shot", v, shot.time, shot.path);
       if (why.empty()) r.shots.push_back(std::move(shot));
       return why;
     }},
    {"--png", "FILE", "PNG of the screen when the run ends", kelvast::store<&Request::png_path>},
    {"--frames", "DIR", "PNG of every frame (see --every) as DIR/frame_NNNNNN.png", kelvast::store<&Request::media, &record::MediaOptions::frames_dir>},
    {"--every", "N", "with --frames: every Nth frame only (default 1)",
     [](Request& r, std::string_view v) -> Why {
       return kelvast::whole_number(v, 1, 1L << 30, r.media.every) ? "" : "bad --every " + std::string(v);
     }},
    {"--video", "FILE", "video with the speaker's sound: FILE.mp4 (H.264, AAC) or FILE.webm (VP9, Opus)",
     [](Request& r, std::string_view v) -> Why {
       record::Container container;
       r.media.video_path = v;
       if (!record::container_of(r.media.video_path, container))
         return "--video " + std::string(v) + ": the name must end in .mp4 or .webm";
       return {};
     }},
    {"--gif", "FILE", "animated GIF, one frame per change, at most 50 a second", kelvast::store<&Request::media, &record::MediaOptions::gif_path>},
    {"--size", "WxH", "video and GIF size (default 640x480, sharp pixels); given, PNG pictures are scaled to it too",
     [](Request& r, std::string_view v) -> Why {
       r.media.size = record::parse_size(std::string(v));
       if (!r.media.size) return "bad --size " + std::string(v) + " (WxH, even, from 16x16 to 7680x4320)";
       return {};
     }},
    {"--fps", "N", "video frames a second, 1-70 (default: the machine's 70.086)",
     [](Request& r, std::string_view v) -> Why {
       long fps = 0;
       if (!kelvast::whole_number(v, 1, 70, fps)) return "bad --fps " + std::string(v) + " (1-70)";
       r.media.fps = int(fps);
       return {};
     }},
    {"--hold", "SECONDS",
     "when the program ends before --time, video and GIF end on its last screen, held this long (0-60, default 2)",
     [](Request& r, std::string_view v) -> Why {
       if (!kelvast::decimal_number(v, 0, 60, r.hold_seconds)) return "bad --hold " + std::string(v) + " (0-60 seconds)";
       return {};
     }},
    {"--text", "FILE", "the text screen when the run ends, as UTF-8 lines", kelvast::store<&Request::text_path>},
    {"--cast", "FILE", "the terminal session as an asciicast v2 file (80x25, 24-bit colours, virtual time)", kelvast::store<&Request::text, &record::TextOptions::cast_path>},
    {"--ans", "SECONDS:FILE", "the text screen at that time as ANSI art (code page 437, SGR colours, SAUCE record)",
     [](Request& r, std::string_view v) -> Why {
       record::TextOptions::Ans ans;
       Why why = timed_file("--ans", v, ans.time, ans.path);
       if (why.empty()) r.text.ans.push_back(std::move(ans));
       return why;
     }},
    {"--wav", "FILE", "the speaker over the whole run, 16-bit mono 48 kHz", kelvast::store<&Request::wav_path>},
    {"--eight-dot", "", "text modes 640 wide (8-dot cells) instead of 720",
     [](Request& r, std::string_view) -> Why {
       r.media.nine_dot = r.text.nine_dot = false;
       return {};
     }},
    {"--dir", "DIR", "the DOS current directory (files appform saves)", kelvast::store<&Request::dos_dir>},
    {"--no-dos-session", "",
     "start the intro on a blank screen, as the program itself begins; by default the recording starts on the DOS "
     "session the window and the page show first",
     [](Request& r, std::string_view) -> Why {
       r.dos_session = false;
       return {};
     }},
    kelvast::heading<Request>("The intro with parts of its own (each checked; errors name the file and line or offset):"),
    {"--intro-settings", "A,B,C", "opening effect 0-3, appear and closing transition 0-10", kelvast::store<&Request::part_files, &record::IntroPartFiles::settings>},
    {"--scroll-script", "FILE",
     "the scroll script: UTF-8 text in code page 437 characters, line ends left out, [END] added if missing", kelvast::store<&Request::part_files, &record::IntroPartFiles::script>},
    {"--tune", "FILE",
     "a tune in the intro's format (36-byte header, 4-byte events); it plays from the start unless the script has a "
     "music command", kelvast::store<&Request::part_files, &record::IntroPartFiles::tune>},
    {"--picture", "FILE", "a 320x200 PNG with at most 256 colours", kelvast::store<&Request::part_files, &record::IntroPartFiles::picture>},
    {"--watch", "",
     "live preview in a window with sound: the intro starts again when one of those files changes (only the scroller "
     "for the script); a bad file is reported and the last good version keeps running",
     kelvast::set_flag<&Request::watch>},
    {"--headless", "",
     "with --watch: no window, virtual time kept level with the wall clock, for --frames, --shot and --time",
     kelvast::set_flag<&Request::headless>},
};
static_assert(kelvast::well_formed(kOptions));

constexpr kelvast::Command<Request> kCommand{
    "kelvast-record",
    "usage: kelvast-record PROGRAM [options]\n"
    "       kelvast-record --help | --version\n"
    "Runs PROGRAM (intro or appform) headless in virtual time. Options:\n",
    kOptions,
    "Every output is checked to be writable before the run (a plain file or a new\n"
    "name: a device, pipe or symbolic link is refused, and so is an output that is\n"
    "an input or another output), written beside its name and renamed to it when\n"
    "complete; a failed write stops the run. One line on standard error tells how\n"
    "the program ended. Exit code: the program's own (255 after Ctrl+Break), 0 when\n"
    "the run reached --time; 2 for a wrong argument or an output that cannot be\n"
    "written (nothing is run); 1 when an output failed.\n",
    [](Request& r, std::string_view program) -> Why {
      if (!r.program.empty()) return "one program only, not also \"" + std::string(program) + "\"";
      r.program = program;
      if (program == "intro") r.main_routine = intro::intro_main;
      if (program == "appform") r.main_routine = appform::AppformMain;
      if (r.main_routine == nullptr) return "unknown program \"" + r.program + "\"";
      return {};
    }};

// The command line read into `r`; an exit code when there is nothing to run.
std::optional<int> parse(int argc, char** argv, Request& r) {
  if (auto code = kelvast::parse_command_line(argc, argv, kCommand, r)) return code;
  if (r.program.empty()) return usage_error("no program named");
  r.text.title = r.program;
  return std::nullopt;
}

// The options that go together, and those that only go with the intro.
std::optional<int> cross_check(const Request& r) {
  if ((r.part_files.any() || r.watch) && r.program != "intro")
    return usage_error("--intro-settings, --scroll-script, --tune, --picture and --watch are for the intro");
  if (r.headless && !r.watch) return usage_error("--headless goes with --watch");
  if (r.watch && (!r.media.video_path.empty() || !r.media.gif_path.empty() || !r.wav_path.empty() ||
                  !r.png_path.empty() || !r.text_path.empty() || !r.text.cast_path.empty() || !r.text.ans.empty()))
    return usage_error("--watch records only --frames and --shot");
  for (const Shot& s : r.shots) {
    if (s.time <= clock_of_seconds(r.seconds)) continue;
    char end_of_run[32];
    std::snprintf(end_of_run, sizeof end_of_run, "%g", r.seconds);
    return usage_error("--shot " + s.path + " lies after the end of the run (--time " + end_of_run + ")");
  }
  if (!r.dos_dir.empty()) {
    struct stat st {};
    if (::stat(r.dos_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return usage_error("--dir " + r.dos_dir + ": not a directory");
  }
  // A WAV's sizes are 32-bit: a run that would pass 4 GiB is refused now,
  // not written with its sizes wrapped.
  if (!r.wav_path.empty() && pc::wav_bytes(0, clock_of_seconds(r.seconds)) > pc::kWavMaxBytes) {
    const double most = double(pc::kWavMaxBytes - 44) / 2 / 48000;
    char why[160];
    std::snprintf(why, sizeof why, "--wav %s: --time %g would make it larger than a WAV file holds (4 GiB, %.0f s)",
                  r.wav_path.c_str(), r.seconds, std::floor(most));
    return usage_error(why);
  }
  return std::nullopt;
}

// The intro's parts from their files: read once, or watched with --watch.
std::optional<int> replace_intro_parts(const Request& r, std::unique_ptr<record::PartsWatcher>& watcher) {
  std::string error;
  if (r.watch) {
    watcher = std::make_unique<record::PartsWatcher>();
    if (!watcher->open(r.part_files, error)) return usage_error(error);
  } else if (r.part_files.any()) {
    intro::ReplacedParts parts;
    if (!record::load_intro_parts(r.part_files, parts, error)) return usage_error(error);
    intro::replace_parts(std::move(parts));
  }
  return std::nullopt;
}

// Every output must be writable before anything runs: a long run is not
// lost to a mistyped path.
std::optional<int> check_outputs(const Request& r) {
  auto refuse = [](const std::string& what, const std::string& why) {
    std::fprintf(stderr, "kelvast-record: cannot write %s: %s\n", what.c_str(), why.c_str());
    return kelvast::kUsageExit;
  };
  std::vector<record::NamedFile> inputs, outputs;
  for (const std::string& k : r.key_files) inputs.push_back({"--key-file", k});
  for (const auto& [option, path] : {std::pair{"--scroll-script", &r.part_files.script},
                                     {"--tune", &r.part_files.tune}, {"--picture", &r.part_files.picture}})
    if (!path->empty()) inputs.push_back({option, *path});
  for (const Shot& s : r.shots) outputs.push_back({"--shot", s.path});
  for (const auto& [option, path] :
       {std::pair{"--png", &r.png_path}, {"--text", &r.text_path}, {"--wav", &r.wav_path},
        {"--video", &r.media.video_path}, {"--gif", &r.media.gif_path}, {"--cast", &r.text.cast_path}})
    if (!path->empty()) outputs.push_back({option, *path});
  for (const auto& a : r.text.ans) outputs.push_back({"--ans", a.path});
  // No output replaces an input (under --watch a shot would restart the
  // intro with itself) or another output (the last one written would win).
  if (const std::string why = record::same_file_clash(inputs, outputs, r.media.frames_dir); !why.empty())
    return usage_error(why);
  for (const record::NamedFile& out : outputs)
    if (const std::string why = cannot_write(out.path); !why.empty()) return refuse(out.path, why);
  if (!r.media.frames_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(r.media.frames_dir, ec);
    if (ec) return refuse(r.media.frames_dir, ec.message());
    if (const std::string why = cannot_write_in(r.media.frames_dir); !why.empty())
      return refuse(r.media.frames_dir, why);
  }
  return std::nullopt;
}

// The outputs of one recording: fed every frame, completed after the run.
class Outputs {
 public:
  explicit Outputs(Request& r) : r_(r), recording_(r.media), text_(r.text) {}

  bool open() {
    std::string error;
    if (recording_.open(error) && text_.open(error)) return true;
    std::fprintf(stderr, "kelvast-record: %s\n", error.c_str());
    return false;
  }

  // Whether one failed during the run (a full disk): finish() says why.
  bool failed() const { return recording_.failed() || text_.failed(); }

  void on_frame(pc::Machine& m) {
    recording_.on_frame(m);
    text_.on_frame(m);
    // Shots are drawn here, with the requested cell width.
    const auto due = [&](const Shot& s) { return !s.done && m.now() >= s.time; };
    if (std::none_of(r_.shots.begin(), r_.shots.end(), due)) return;
    pc::render_frame(m, frame_, r_.media.nine_dot);
    for (Shot& s : r_.shots) {
      if (!due(s)) continue;
      save_png(s.path, m);
      s.done = true;
    }
  }

  // Completes every output at `end`; false when one failed (reported).
  bool finish(const pc::Machine& m, pc::Clock end, const pc::ProgramEnd& ended) {
    std::string error;
    // A program that ended by itself (or by Ctrl+Break) before the time limit
    // leaves its last screen up: video and GIF show it for the hold.
    const pc::Clock hold = ended.how == pc::ProgramEnd::How::TimeLimit ? 0 : clock_of_seconds(r_.hold_seconds);
    if (!recording_.finish(m, end, hold, error)) fail(error);
    if (!text_.finish(m, end, error)) fail(error);
    if (!r_.png_path.empty()) {
      pc::render_frame(m, frame_, r_.media.nine_dot);
      save_png(r_.png_path, m);
    }
    if (!r_.text_path.empty() && !record::write_text_screen(r_.text_path, m, error)) fail(error);
    if (!r_.wav_path.empty() && !record::write_wav_file(r_.wav_path, m.speaker_events(), end, error)) fail(error);
    for (const Shot& s : r_.shots) {
      if (s.done) continue;
      char when[32];
      std::snprintf(when, sizeof when, "%.3f", double(s.time) / pc::kPitHz);
      fail(std::string("no frame at or after ") + when + " s for " + s.path + ": the run ended first");
    }
    return !failed_;
  }

 private:
  // One line for each output that failed (`why` may hold several).
  void fail(const std::string& why) {
    for (std::size_t at = 0; at < why.size();) {
      const std::size_t end = std::min(why.find('\n', at), why.size());
      std::fprintf(stderr, "kelvast-record: %.*s\n", int(end - at), why.data() + at);
      at = end + 1;
    }
    failed_ = true;
  }
  void save_png(const std::string& path, const pc::Machine& m) {
    std::string error;
    if (!record::write_frame_png(path, frame_, record::dac_palette(m), r_.media.size, error)) fail(error);
  }

  Request& r_;
  record::MediaRecording recording_;
  record::TextOutputs text_;
  pc::Frame frame_;
  bool failed_ = false;
};

struct Run {
  std::unique_ptr<pc::Machine> machine;  // of the last run
  pc::ProgramEnd ended;
  int signal = 0;               // the ending signal that stopped it
  bool outputs_failed = false;  // stopped because an output failed
  pc::Clock end = 0;  // virtual time of the last run at its end, within --time
  std::uint64_t frames = 0;
};

// Runs the program until --time; a headless preview runs in step with the
// wall clock and starts the program again when a replaced part changes.
Run run_with_restarts(const Request& r, Outputs& outputs, record::PartsWatcher* watcher) {
  pc::HeadlessBackend backend;
  const pc::Clock limit = clock_of_seconds(r.seconds);
  record::Progress progress(limit);
  Run run;
  // A signal that ends the process, or an output that failed, stops the
  // run at the next frame: no more is written that would be thrown away.
  backend.on_frame = [&](pc::Machine& m, const pc::Frame*) {
    progress.update(m.now());
    if (run.signal == 0) run.signal = record::ending_signal();
    run.outputs_failed = run.outputs_failed || outputs.failed();
    if (run.signal != 0 || run.outputs_failed) return m.power_off(1);
    outputs.on_frame(m);
  };
  bool restart = false;
  record::FrameHookBackend hooked(backend, true);
  if (watcher != nullptr)
    hooked.on_frame = [&](pc::Machine& m) {
      if (!restart) record::apply_change(m, *watcher, restart);
    };
  pc::Clock run_before = 0;  // virtual time of the runs before a restart
  do {
    if (run.machine) run_before += run.machine->now();
    restart = false;
    run.machine = std::make_unique<pc::Machine>(watcher != nullptr ? static_cast<pc::Backend*>(&hooked) : &backend);
    pc::Machine& m = *run.machine;
    if (!r.dos_dir.empty()) m.set_dos_directory(r.dos_dir);
    if (r.dos_session && r.main_routine == intro::intro_main) intro::leave_dos_session(m);
    for (const record::TimedKey& k : r.keys) {
      if (k.time < run_before) continue;
      m.schedule(k.time - run_before, k.key);
    }
    m.set_time_limit(limit - std::min(run_before, limit));
    run.ended = pc::run_program(m, r.main_routine);
  } while (restart && run.signal == 0 && !run.outputs_failed && run_before + run.machine->now() < limit);
  run.end = std::min(run.machine->now(), limit);
  run.frames = backend.frames();
  progress.done();
  return run;
}

// The one line on standard error that tells how the program ended.
void print_summary(const Request& r, const Run& run) {
  const pc::ProgramEnd& ended = run.ended;
  char how[96];
  if (run.outputs_failed) {
    std::snprintf(how, sizeof how, "was stopped when an output failed");
  } else {
    switch (ended.how) {
    case pc::ProgramEnd::How::Exit: std::snprintf(how, sizeof how, "exited with code %d", ended.code); break;
    case pc::ProgramEnd::How::CtrlBreak: std::snprintf(how, sizeof how, "ended by Ctrl+Break with code %d", ended.code); break;
    case pc::ProgramEnd::How::PowerOff: std::snprintf(how, sizeof how, "was powered off with code %d", ended.code); break;
    case pc::ProgramEnd::How::TimeLimit: std::snprintf(how, sizeof how, "was still running (or waiting for a key) at the time limit"); break;
    }
  }
  std::fprintf(stderr, "kelvast-record: %s %s after %.3f s, %llu frames, %zu speaker events\n", r.program.c_str(), how,
               double(run.end) / pc::kPitHz, static_cast<unsigned long long>(run.frames),
               run.machine->speaker_events().size());
}

// The program's own exit code, 0 when it reached --time; 1 when an output
// failed and the program would have said 0.
int exit_code(const pc::ProgramEnd& ended, bool outputs_written) {
  if (!outputs_written && ended.code == 0) return 1;
  return ended.how == pc::ProgramEnd::How::TimeLimit ? 0 : ended.code;
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (auto code = parse(argc, argv, request)) return *code;
  if (auto code = cross_check(request)) return *code;
  std::unique_ptr<record::PartsWatcher> watcher;
  if (auto code = replace_intro_parts(request, watcher)) return *code;
  if (request.watch && !request.headless) return record::run_window_preview(request.main_routine, *watcher);
  if (auto code = check_outputs(request)) return *code;

  // Video, GIF and frames: scratch files beside their names from here on,
  // removed again if the run fails or is interrupted.
  if (std::string error; !record::take_ending_signals(error)) {
    std::fprintf(stderr, "kelvast-record: %s\n", error.c_str());
    return 1;
  }
  Run run;
  bool written = false;
  {
    Outputs outputs(request);
    if (!outputs.open()) return kelvast::kUsageExit;
    run = run_with_restarts(request, outputs, watcher.get());
    if (run.signal == 0) written = outputs.finish(*run.machine, run.end, run.ended);
  }  // a run stopped by a signal leaves no scratch file: the outputs are gone
  if (run.signal == 0) run.signal = record::ending_signal();
  if (run.signal != 0) record::end_by_signal(run.signal);
  print_summary(request, run);
  return exit_code(run.ended, written);
}
