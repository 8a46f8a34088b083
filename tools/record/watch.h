// Live preview of the intro's replaced parts: the files' directories are
// watched with inotify (editors often save by writing a new file and
// renaming it over the old one); a changed file is read and checked again,
// and a bad one is reported while the last good version keeps running.
#pragma once

#include <functional>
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
  IntroPartFiles files_;
  intro::ReplacedParts current_;
  int fd_ = -1;
  std::vector<int> watches_;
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
