// The browser backend: the machine's screen on a page's canvas, the speaker
// through the page's audio worklet, keys from the page. Real time, on the
// page's main thread: built with ASYNCIFY, a wait hands control back to the
// browser until its next display frame (or a key) and the program then goes on
// where it stood, so the programs' waiting loops stay as they are and the page
// never freezes. The page's side is web/library_kelvast.js and web/page.js.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc/machine.h"

namespace pc {

struct BrowserOptions {
  // Test hook: at the first frame that starts at or after this virtual time the
  // picture is shown and the machine stops there for good (0: never).
  Clock stop_at = 0;
  // Where the DOS directory lives in the page's in-memory file system; files
  // that the program writes there are offered to the user as downloads.
  std::string dos_directory = "/dos";
  // A tap on a touch screen is a key (Space).
  bool tap_is_key = false;
};

class BrowserBackend : public Backend {
 public:
  explicit BrowserBackend(BrowserOptions options);
  ~BrowserBackend() override;
  BrowserBackend(const BrowserBackend&) = delete;
  BrowserBackend& operator=(const BrowserBackend&) = delete;

  bool realtime() const override { return true; }
  void frame(Machine& m) override;
  void speaker(Machine& m, const SpeakerEvent& e) override;
  void wait(Machine& m, Clock until) override;

  // After the program has ended: shows the screen as it stands and offers the
  // files of the DOS directory not offered yet.
  void finish(Machine& m);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
