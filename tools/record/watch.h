// Live preview of the intro's replaced parts: the files' directories are
// watched with inotify (editors often save by writing a new file and
// renaming it over the old one); a file is read again once it is closed
// after writing or renamed into place, never while it is being written, and
// a bad one is reported while the last good version keeps running. A file
// that is a symbolic link is watched where it points too. A file removed,
// or its directory removed, is said once and watched for where it comes
// back (the nearest directory that still stands is watched meanwhile).
// Only regular files are read, opened without blocking (a FIFO put in its
// place is refused at once).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "intro_parts.h"
#include "pc/machine.h"

namespace record {

class PartsWatcher {
 public:
  enum class Change { None, Script, Restart };

  ~PartsWatcher();
  // Reads the parts once (false with `error` when one is bad) and starts
  // watching the directories of the named files.
  bool open(const IntroPartFiles& files, std::string& error);
  // Looks for changes without waiting. A changed script alone is put in
  // place at once (Script: the caller restarts the scroller); any other
  // change is put in place for the next run (Restart). Errors go to `report`.
  Change poll(const std::function<void(const std::string&)>& report);

 private:
  // What a batch of events did to one part's file.
  struct Touched {
    bool written = false;  // closed after writing, or renamed or linked into place
    bool gone = false;     // removed or renamed away
    bool paths = false;    // a directory on its way came, went or moved
  };
  // Watches every directory the parts need: each file's own, the one its
  // link points into, and for a directory that is missing the nearest one
  // that stands, to see it come back.
  void sync_watches();
  bool watch_dir(const std::string& dir);
  // Says what happened to part `i` once, until it changes again.
  void say_once(int i, const std::string& what, const std::function<void(const std::string&)>& report);

  IntroPartFiles files_;
  intro::ReplacedParts current_;
  int fd_ = -1;
  std::map<int, std::vector<std::string>> dirs_;  // watch -> the directory it watches, as named
  std::string said_[3];              // the last thing said of each part
};

// A backend that hands every frame to `on_frame` after the backend it wraps;
// with `paced` it keeps virtual time level with the wall clock (a headless
// preview that files can be edited against).
class FrameHookBackend : public pc::Backend {
 public:
  FrameHookBackend(pc::Backend& inner, bool paced) : inner_(inner), paced_(paced) {}
  std::function<void(pc::Machine&)> on_frame;

  bool realtime() const override { return paced_ || inner_.realtime(); }
  void frame(pc::Machine& m) override;
  void speaker(pc::Machine& m, const pc::SpeakerEvent& e) override { inner_.speaker(m, e); }
  void mode_changed(pc::Machine& m) override { inner_.mode_changed(m); }
  void wait(pc::Machine& m, pc::Clock until) override;

 private:
  pc::Backend& inner_;
  bool paced_;
};

}  // namespace record
