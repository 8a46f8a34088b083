// The intro's replaced parts as the recorder's options name them: read from
// their files and checked, ready for intro::replace_parts.
#pragma once

#include <string>

#include "intro/parts.h"

namespace record {

struct IntroPartFiles {
  std::string settings;  // "A,B,C", empty for the built-in ones
  std::string script, tune, picture;  // file names, empty for the built-in ones
  bool any() const { return !settings.empty() || !script.empty() || !tune.empty() || !picture.empty(); }
};

// Reads every part that is named; false with `error` saying what is wrong where.
bool load_intro_parts(const IntroPartFiles& files, intro::ReplacedParts& out, std::string& error);

// One part read from its file; false with `error` saying what is wrong where.
bool load_script_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);
bool load_tune_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);
bool load_picture_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);

}  // namespace record
