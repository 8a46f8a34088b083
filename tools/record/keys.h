// Keys typed into a recorded run: the text of --type with its escapes, and a
// key file with one timed key or text a line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace record {

struct TimedKey {
  pc::Clock time;
  pc::KeyEvent key;
};

// The key of a key name (one character, "Enter", "F1", "Ctrl+Break", ...), if any.
using KeyLookup = std::function<std::optional<pc::KeyEvent>(const std::string&)>;

// Virtual time of `s` seconds (0 to 10^6 s, checked by the caller).
pc::Clock clock_of_seconds(double s);

// Appends the keys that type `text` one a frame from `at`: a backslash
// starts an escape, \r Enter, \e Esc, \t Tab, \\ a backslash. False with
// `error` set for an unknown escape or a character no key types.
bool type_text(pc::Clock at, const std::string& text, const KeyLookup& key_of, std::vector<TimedKey>& out,
               std::string& error);

// Reads a key file: per line "SECONDS KEY" or "SECONDS type TEXT" (TEXT is
// the rest of the line, with the escapes of type_text); blank lines and
// lines whose first non-blank character is '#' are skipped. False with
// `error` naming the file and line.
// The file is read whole: a regular file of at most 1 MiB.
bool read_key_file(const std::string& path, const KeyLookup& key_of, std::vector<TimedKey>& out, std::string& error);
// The same from the file's text; `name` starts the error messages.
bool read_key_text(const std::string& name, const std::string& text, const KeyLookup& key_of,
                   std::vector<TimedKey>& out, std::string& error);

}  // namespace record
