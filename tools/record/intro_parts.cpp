/*
 * Turns the settings text and the files named for replaced intro parts into the values of an
 * intro::ReplacedParts. Each loader reads one file, has the intro code parse or pack its contents,
 * and reports failure through its result and `error`. load_intro_parts handles settings, script,
 * tune and picture in that order and stops at the first failure.
 */
#include "intro_parts.h"

#include "input_file.h"
#include "picture_file.h"

namespace record {

bool load_script_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  // A script longer than the area is refused by the parser with its line;
  // this limit only keeps a wrong file from being read whole.
  std::string text;
  return read_whole_file(path, kInputLimit, text, error) && intro::parse_script(path, text, out, error);
}

bool load_tune_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  std::string bytes;
  return read_whole_file(path, kInputLimit, bytes, error) && intro::parse_tune(path, bytes, out, error);
}

bool load_picture_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
  std::vector<std::uint8_t> pixels, palette;
  if (!read_picture_png(path, pixels, palette, error)) return false;
  out = intro::picture_record(pixels, palette);
  return true;
}

bool load_intro_parts(const IntroPartFiles& files, intro::ReplacedParts& out, std::string& error) {
  // Reset first, so a part that is not named keeps its default; after a failure, parts loaded
  // earlier remain in `out`.
  out = {};
  if (!files.settings.empty()) {
    intro::EffectSettingValues v{};
    if (!intro::parse_settings(files.settings, v, error)) {
      // parse_settings is given no option name, so it is put in front here.
      error = "--intro-settings " + files.settings + ": " + error;
      return false;
    }
    out.settings = v;
  }
  std::vector<std::uint8_t> bytes;
  if (!files.script.empty()) {
    if (!load_script_file(files.script, bytes, error)) return false;
    out.script = std::move(bytes);
  }
  if (!files.tune.empty()) {
    if (!load_tune_file(files.tune, bytes, error)) return false;
    out.tune = std::move(bytes);
  }
  if (!files.picture.empty()) {
    if (!load_picture_file(files.picture, bytes, error)) return false;
    out.picture = std::move(bytes);
  }
  return true;
}

}  // namespace record
