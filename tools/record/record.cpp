// kelvast-record: runs intro or appform on a headless machine, as fast as the code
// goes, with keys typed at given virtual times, and records what a person
// would have seen and heard: PNG pictures of frames, the speaker as WAV, the
// last text screen as UTF-8, video with sound, animated GIF. It ends with the
// program's own exit code and says on standard error how the program ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelvast/cli.h"
#include "pc/cp437.h"
#include "pc/headless.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "output_file.h"
#include "progress.h"
#include "recording.h"
#include "keys.h"
#include "text_outputs.h"
#ifdef RECORD_HAVE_INTRO
#include "intro/parts.h"
#include "intro_parts.h"
#include "preview.h"
#include "watch.h"
#endif
#ifdef RECORD_HAVE_INTRO
#include "intro/main.h"
#endif
#ifdef RECORD_HAVE_APPFORM
#include "appform/main.h"
#endif

namespace {

constexpr char kUsage[] =
    "usage: kelvast-record PROGRAM [options]\n"
    "       kelvast-record --help | --version\n"
    "Runs PROGRAM (intro or appform) headless in virtual time. Options:\n"
    "  --time SECONDS        stop after this much virtual time (default 60)\n"
    "  --key SECONDS:KEY     type KEY at that virtual time; KEY is one character or\n"
    "                        Enter, Esc, Space, Tab, Backspace, Up, Down, Left,\n"
    "                        Right, Home, End, PageUp, PageDown, Insert, Delete,\n"
    "                        F1-F10, Ctrl+Break\n"
    "  --type SECONDS:TEXT   type TEXT, one character per frame, from that time on;\n"
    "                        \\r types Enter, \\e Esc, \\t Tab, \\\\ a backslash\n"
    "  --key-file FILE       keys from FILE: \"SECONDS KEY\" or \"SECONDS type TEXT\" a\n"
    "                        line, # starts a comment line\n"
    "  --shot SECONDS:FILE   PNG of the first frame that starts at or after that time\n"
    "  --png FILE            PNG of the screen when the run ends\n"
    "  --frames DIR          PNG of every frame (see --every) as DIR/frame_NNNNNN.png\n"
    "  --every N             with --frames: every Nth frame only (default 1)\n"
    "  --video FILE          video with the speaker's sound: FILE.mp4 (H.264, AAC) or\n"
    "                        FILE.webm (VP9, Opus)\n"
    "  --gif FILE            animated GIF, one frame per change, at most 50 a second\n"
    "  --size WxH            video and GIF size (default 640x480, sharp pixels);\n"
    "                        given, PNG pictures are scaled to it too\n"
    "  --fps N               video frames a second, 1-70 (default: the machine's\n"
    "                        70.086)\n"
    "  --hold SECONDS        when the program ends before --time, video and GIF end\n"
    "                        on its last screen, held this long (0-60, default 2)\n"
    "  --text FILE           the text screen when the run ends, as UTF-8 lines\n"
    "  --cast FILE           the terminal session as an asciicast v2 file (80x25,\n"
    "                        24-bit colours, virtual time)\n"
    "  --ans SECONDS:FILE    the text screen at that time as ANSI art (code page 437,\n"
    "                        SGR colours, SAUCE record)\n"
    "  --wav FILE            the speaker over the whole run, 16-bit mono 48 kHz\n"
    "  --eight-dot           text modes 640 wide (8-dot cells) instead of 720\n"
    "  --dir DIR             the DOS current directory (files appform saves)\n"
    "  --no-dos-session      start the intro on a blank screen, as the program\n"
    "                        itself begins; by default the recording starts on the\n"
    "                        DOS session the window and the page show first\n"
    "The intro with parts of its own (each checked; errors name the file and line\n"
    "or offset):\n"
    "  --intro-settings A,B,C  opening effect 0-3, appear and closing transition 0-10\n"
    "  --scroll-script FILE  the scroll script: UTF-8 text in code page 437\n"
    "                        characters, line ends left out, [END] added if missing\n"
    "  --tune FILE           a tune in the intro's format (36-byte header, 4-byte\n"
    "                        events); it plays from the start unless the script\n"
    "                        has a music command\n"
    "  --picture FILE        a 320x200 PNG with at most 256 colours\n"
    "  --watch               live preview in a window with sound: the intro starts\n"
    "                        again when one of those files changes (only the\n"
    "                        scroller for the script); a bad file is reported and\n"
    "                        the last good version keeps running\n"
    "  --headless            with --watch: no window, virtual time kept level with\n"
    "                        the wall clock, for --frames, --shot and --time\n"
    "Every output is checked to be writable before the run (a plain file or a new\n"
    "name: a device, pipe or symbolic link is refused), written beside its name\n"
    "and renamed to it when complete. One line on standard error tells how the\n"
    "program ended. Exit code: the program's own (255 after Ctrl+Break), 0 when the\n"
    "run reached --time; 2 for a wrong argument or an output that cannot be written\n"
    "(nothing is run); 1 when an output failed after the run.\n";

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

pc::Clock clock_of_seconds(double s) { return pc::Clock(s * double(pc::kPitHz) + 0.5); }

// "SECONDS:REST" -> seconds and rest.
bool split_timed(const std::string& arg, double& seconds, std::string& rest) {
  const std::size_t colon = arg.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string num = arg.substr(0, colon);
  char* end = nullptr;
  errno = 0;
  seconds = std::strtod(num.c_str(), &end);
  if (errno != 0 || end == nullptr || *end != '\0' || !(seconds >= 0) || seconds > 1e6) return false;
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

// Writes `path` through a scratch file beside it, renamed over it when `write`
// (given the scratch path) succeeded.
template <typename Write>
bool write_whole(const std::string& path, Write write) {
  record::OutputFile out(path);
  std::string error;
  if (!out.open(error)) return false;
  if (!write(out.scratch_path())) return false;
  return out.commit(error);
}

bool write_text(const std::string& path, const pc::Machine& m) {
  pc::TextSnapshot snap;
  if (!pc::text_snapshot(m, snap)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  for (int r = 0; r < snap.rows; ++r) {
    std::string line;
    for (int c = 0; c < snap.columns; ++c) {
      char buf[4];
      line.append(buf, pc::cp437_to_utf8(snap.cells[r * snap.columns + c].ch, buf));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
  }
  return std::fclose(f) == 0;
}

struct Shot {
  pc::Clock time;
  std::string path;
  bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no program named");
  if (auto code = kelvast::standard_option(argv[1], "kelvast-record", kUsage)) return *code;
  const std::string program = argv[1];
  int (*main_routine)(pc::Machine&) = nullptr;
#ifdef RECORD_HAVE_INTRO
  if (program == "intro") main_routine = intro::intro_main;
#endif
#ifdef RECORD_HAVE_APPFORM
  if (program == "appform") main_routine = appform::AppformMain;
#endif
  if (main_routine == nullptr) return usage_error("unknown program \"" + program + "\"");

  double seconds = 60;
  double hold_seconds = 2;
  bool watch = false, headless = false;
  bool dos_session = true;  // the intro starts from the screen a DOS session left
#ifdef RECORD_HAVE_INTRO
  record::IntroPartFiles part_files;
#endif
  using Key = record::TimedKey;
  std::vector<Key> keys;
  record::TextOptions text;
  text.title = program;
  std::vector<Shot> shots;
  std::string png_path, text_path, wav_path, dos_dir;
  record::MediaOptions media;
  for (int i = 2; i < argc; ++i) {
    const std::string opt = argv[i];
    if (auto code = kelvast::standard_option(argv[i], "kelvast-record", kUsage)) return *code;
    if (opt == "--eight-dot") {
      media.nine_dot = false;
      text.nine_dot = false;
      continue;
    }
    if (opt == "--no-dos-session") {
      dos_session = false;
      continue;
    }
    if (opt == "--watch" || opt == "--headless") {
      (opt == "--watch" ? watch : headless) = true;
      continue;
    }
    if (i + 1 >= argc) return usage_error(opt + " needs a value");
    const std::string val = argv[++i];
    double t = 0;
    std::string rest;
    if (opt == "--time") {
      char* end = nullptr;
      seconds = std::strtod(val.c_str(), &end);
      if (end == nullptr || *end != '\0' || !(seconds > 0) || seconds > 1e6) return usage_error("bad --time " + val);
    } else if (opt == "--hold") {
      char* end = nullptr;
      hold_seconds = std::strtod(val.c_str(), &end);
      if (end == nullptr || *end != '\0' || !(hold_seconds >= 0) || hold_seconds > 60)
        return usage_error("bad --hold " + val + " (0-60 seconds)");
    } else if (opt == "--key") {
      if (!split_timed(val, t, rest)) return usage_error("bad --key " + val);
      const auto k = key_of(rest);
      if (!k) return usage_error("unknown key \"" + rest + "\"");
      keys.push_back({clock_of_seconds(t), *k});
    } else if (opt == "--type") {
      if (!split_timed(val, t, rest)) return usage_error("bad --type " + val);
      std::string error;
      if (!record::type_text(clock_of_seconds(t), rest, key_of, keys, error))
        return usage_error("--type " + val + ": " + error);
    } else if (opt == "--key-file") {
      std::string error;
      if (!record::read_key_file(val, key_of, keys, error)) return usage_error(error);
#ifdef RECORD_HAVE_INTRO
    } else if (opt == "--intro-settings") {
      part_files.settings = val;
    } else if (opt == "--scroll-script") {
      part_files.script = val;
    } else if (opt == "--tune") {
      part_files.tune = val;
    } else if (opt == "--picture") {
      part_files.picture = val;
#endif
    } else if (opt == "--cast") {
      text.cast_path = val;
    } else if (opt == "--ans") {
      if (!split_timed(val, t, rest) || rest.empty()) return usage_error("bad --ans " + val);
      text.ans.push_back({clock_of_seconds(t), rest});
    } else if (opt == "--shot") {
      if (!split_timed(val, t, rest) || rest.empty()) return usage_error("bad --shot " + val);
      shots.push_back({clock_of_seconds(t), rest});
    } else if (opt == "--frames") {
      media.frames_dir = val;
    } else if (opt == "--every") {
      char* end = nullptr;
      media.every = std::strtol(val.c_str(), &end, 10);
      if (end == nullptr || *end != '\0' || media.every < 1) return usage_error("bad --every " + val);
    } else if (opt == "--video") {
      record::Container container;
      if (!record::container_of(val, container))
        return usage_error("--video " + val + ": the name must end in .mp4 or .webm");
      media.video_path = val;
    } else if (opt == "--gif") {
      media.gif_path = val;
    } else if (opt == "--size") {
      media.size = record::parse_size(val);
      if (!media.size) return usage_error("bad --size " + val + " (WxH, even, from 16x16 to 7680x4320)");
    } else if (opt == "--fps") {
      char* end = nullptr;
      const long fps = std::strtol(val.c_str(), &end, 10);
      if (end == nullptr || *end != '\0' || fps < 1 || fps > 70)
        return usage_error("bad --fps " + val + " (1-70)");
      media.fps = int(fps);
    } else if (opt == "--png") {
      png_path = val;
    } else if (opt == "--text") {
      text_path = val;
    } else if (opt == "--wav") {
      wav_path = val;
    } else if (opt == "--dir") {
      dos_dir = val;
    } else {
      return usage_error("unknown option " + opt);
    }
  }
#ifdef RECORD_HAVE_INTRO
  std::unique_ptr<record::PartsWatcher> watcher;
  if ((part_files.any() || watch) && program != "intro")
    return usage_error("--intro-settings, --scroll-script, --tune, --picture and --watch are for the intro");
  if (headless && !watch) return usage_error("--headless goes with --watch");
  if (watch && (!media.video_path.empty() || !media.gif_path.empty() || !wav_path.empty() || !png_path.empty() ||
                !text_path.empty() || !text.cast_path.empty() || !text.ans.empty()))
    return usage_error("--watch records only --frames and --shot");
  if (part_files.any() || watch) {
    std::string error;
    intro::ReplacedParts parts;
    if (watch) {
      watcher = std::make_unique<record::PartsWatcher>();
      if (!watcher->open(part_files, error)) return usage_error(error);
      if (!headless) return record::run_window_preview(main_routine, *watcher);
    } else {
      if (!record::load_intro_parts(part_files, parts, error)) return usage_error(error);
      intro::replace_parts(std::move(parts));
    }
  }
#else
  if (watch || headless) return usage_error("--watch is for the intro");
#endif
  // Every output must be writable before anything runs: a long run is not
  // lost to a mistyped path.
  auto refuse = [](const std::string& what, const std::string& why) {
    std::fprintf(stderr, "kelvast-record: cannot write %s: %s\n", what.c_str(), why.c_str());
    return kelvast::kUsageExit;
  };
  for (const Shot& s : shots) {
    if (s.time <= clock_of_seconds(seconds)) continue;
    char end_of_run[32];
    std::snprintf(end_of_run, sizeof end_of_run, "%g", seconds);
    return usage_error("--shot " + s.path + " lies after the end of the run (--time " + end_of_run + ")");
  }
  std::vector<std::string> outputs;
  for (const Shot& s : shots) outputs.push_back(s.path);
  for (const std::string* p : {&png_path, &text_path, &wav_path, &media.video_path, &media.gif_path, &text.cast_path})
    if (!p->empty()) outputs.push_back(*p);
  for (const auto& a : text.ans) outputs.push_back(a.path);
  for (const std::string& path : outputs)
    if (const std::string why = cannot_write(path); !why.empty()) return refuse(path, why);
  if (!media.frames_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(media.frames_dir, ec);
    if (ec) return refuse(media.frames_dir, ec.message());
    if (const std::string why = cannot_write_in(media.frames_dir); !why.empty()) return refuse(media.frames_dir, why);
  }
  if (!dos_dir.empty()) {
    struct stat st {};
    if (::stat(dos_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return usage_error("--dir " + dos_dir + ": not a directory");
  }

  // Video, GIF and frames: scratch files beside their names from here on,
  // removed again if the run fails or is interrupted.
  record::remove_scratch_files_on_signals();
  record::MediaRecording recording(media);
  record::TextOutputs text_outputs(text);
  {
    std::string error;
    if (!recording.open(error) || !text_outputs.open(error)) {
      std::fprintf(stderr, "kelvast-record: %s\n", error.c_str());
      return kelvast::kUsageExit;
    }
  }

  pc::HeadlessBackend backend;
  bool write_failed = false;
  auto save = [&](const std::string& path, const pc::Machine& m, const pc::Frame& f) {
    std::string error;
    if (!record::write_frame_png(path, f, record::dac_palette(m), media.size, error)) {
      std::fprintf(stderr, "kelvast-record: %s\n", error.c_str());
      write_failed = true;
    }
  };
  pc::Frame frame;
  const pc::Clock limit = clock_of_seconds(seconds);
  record::Progress progress(limit);
  backend.on_frame = [&](pc::Machine& m, const pc::Frame*) {
    progress.update(m.now());
    recording.on_frame(m);
    text_outputs.on_frame(m);
    // Shots are drawn here, with the requested cell width.
    bool take_shot = false;
    for (const Shot& s : shots) take_shot = take_shot || (!s.done && m.now() >= s.time);
    if (!take_shot) return;
    pc::render_frame(m, frame, media.nine_dot);
    for (Shot& s : shots) {
      if (!s.done && m.now() >= s.time) {
        save(s.path, m, frame);
        s.done = true;
      }
    }
  };

  // A headless preview runs in step with the wall clock and starts the
  // program again when a replaced part changes.
  bool restart = false;
  record::FrameHookBackend hooked(backend, true);
#ifdef RECORD_HAVE_INTRO
  if (watcher) hooked.on_frame = [&](pc::Machine& m) { if (!restart) record::apply_change(m, *watcher, restart); };
#endif
  std::unique_ptr<pc::Machine> machine;
  pc::ProgramEnd ended;
  pc::Clock run_before = 0;  // virtual time of the runs before a restart
  do {
    if (machine) run_before += machine->now();
    restart = false;
    machine = std::make_unique<pc::Machine>(watch ? static_cast<pc::Backend*>(&hooked) : &backend);
    pc::Machine& m = *machine;
    if (!dos_dir.empty()) m.set_dos_directory(dos_dir);
#ifdef RECORD_HAVE_INTRO
    if (dos_session && main_routine == intro::intro_main) intro::leave_dos_session(m);
#endif
    for (const Key& k : keys) {
      if (k.time < run_before) continue;
      m.schedule(k.time - run_before, k.key);
    }
    m.set_time_limit(limit - std::min(run_before, limit));
    ended = pc::run_program(m, main_routine);
  } while (restart && run_before + machine->now() < limit);
  pc::Machine& m = *machine;
  const pc::Clock end = std::min(m.now(), limit);
  progress.done();

  {
    std::string error;
    // A program that ended by itself (or by Ctrl+Break) before the time limit
    // leaves its last screen up: video and GIF show it for the hold.
    const pc::Clock hold = ended.how == pc::ProgramEnd::How::TimeLimit ? 0 : clock_of_seconds(hold_seconds);
    if (!recording.finish(m, end, hold, error)) {
      std::fprintf(stderr, "kelvast-record: %s\n", error.c_str());
      write_failed = true;
    }
    if (!text_outputs.finish(m, end, error)) {
      std::fprintf(stderr, "kelvast-record: %s\n", error.c_str());
      write_failed = true;
    }
  }
  if (!png_path.empty()) {
    pc::render_frame(m, frame, media.nine_dot);
    save(png_path, m, frame);
  }
  if (!text_path.empty() && !write_whole(text_path, [&](const std::string& p) { return write_text(p, m); })) {
    std::fprintf(stderr, "kelvast-record: cannot write %s (or not in a text mode)\n", text_path.c_str());
    write_failed = true;
  }
  if (!wav_path.empty() &&
      !write_whole(wav_path, [&](const std::string& p) { return pc::write_wav(p, m.speaker_events(), 0, end); })) {
    std::fprintf(stderr, "kelvast-record: cannot write %s\n", wav_path.c_str());
    write_failed = true;
  }
  for (const Shot& s : shots) {
    if (s.done) continue;
    std::fprintf(stderr, "kelvast-record: no frame at or after %.3f s for %s: the run ended first\n", double(s.time) / pc::kPitHz,
                 s.path.c_str());
    write_failed = true;
  }

  char how[96];
  switch (ended.how) {
    case pc::ProgramEnd::How::Exit: std::snprintf(how, sizeof how, "exited with code %d", ended.code); break;
    case pc::ProgramEnd::How::CtrlBreak: std::snprintf(how, sizeof how, "ended by Ctrl+Break with code %d", ended.code); break;
    case pc::ProgramEnd::How::PowerOff: std::snprintf(how, sizeof how, "was powered off with code %d", ended.code); break;
    case pc::ProgramEnd::How::TimeLimit: std::snprintf(how, sizeof how, "was still running (or waiting for a key) at the time limit"); break;
  }
  std::fprintf(stderr, "kelvast-record: %s %s after %.3f s, %llu frames, %zu speaker events\n", program.c_str(), how,
               double(end) / pc::kPitHz, static_cast<unsigned long long>(backend.frames()), m.speaker_events().size());
  if (write_failed && ended.code == 0) return 1;
  return ended.how == pc::ProgramEnd::How::TimeLimit ? 0 : ended.code;
}
