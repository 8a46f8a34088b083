/*
 * Turns typed text and key files into timed key events appended to the caller's list.
 * read_key_file reads the file and passes its text to read_key_text, which goes line by line,
 * converts the leading seconds to a clock time, and either looks up one key name or hands the text
 * to type_text. The first bad line or character ends the work with `error` set; keys appended
 * before it stay in `out`.
 */
#include "keys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "input_file.h"
#include "pc/utf8.h"

namespace record {

pc::Clock clock_of_seconds(double s) { return pc::Clock(s * double(pc::kPitHz) + 0.5); }

bool type_text(pc::Clock at, const std::string& text, const KeyLookup& key_of, std::vector<TimedKey>& out,
               std::string& error) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string name(1, text[i]);
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      // No key types it: named whole, or by its byte when it is no character.
      if (const pc::Utf8Char c = pc::decode_utf8(std::string_view(text).substr(i)); c.ok()) {
        error = "no key types \"" + text.substr(i, c.length) + "\"";
      } else {
        char byte[8];
        std::snprintf(byte, sizeof byte, "\\x%02X", static_cast<unsigned char>(text[i]));
        error = std::string("no key types byte ") + byte + " (not UTF-8)";
      }
      return false;
    }
    if (text[i] == '\\') {
      // Steps onto the escape letter, so the loop's own increment then passes both characters.
      const char e = i + 1 < text.size() ? text[++i] : '\0';
      switch (e) {
        case 'r': name = "Enter"; break;
        case 'e': name = "Esc"; break;
        case 't': name = "Tab"; break;
        case '\\': name = "\\"; break;
        default:
          error = e == '\0' ? std::string("a lone \\ at the end (\\\\ types a backslash)")
                            : "unknown escape \\" + std::string(1, e) + " (\\r Enter, \\e Esc, \\t Tab, \\\\)";
          return false;
      }
    }
    const auto k = key_of(name);
    // An event of 0 counts as no key here, while read_key_text accepts it for a named key.
    if (!k || *k == 0) {
      error = "no key types \"" + name + "\"";
      return false;
    }
    out.push_back({at, *k});
    // The third key comes at the start time plus twice this step.
    at += pc::frame_start(1);
  }
  return true;
}

namespace {

// Seconds at the start of `s` (0 to 10^6); `rest` is what follows the blanks after it.
bool leading_seconds(const std::string& s, double& seconds, std::string& rest) {
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  seconds = std::strtod(begin, &end);
  // Written as !(seconds >= 0) to refuse NaN too, which strtod accepts; infinity fails the upper
  // bound.
  if (end == begin || errno != 0 || !(seconds >= 0) || seconds > 1e6) return false;
  // "5x" is refused; "1.5  Enter" gives 1.5 and the rest "Enter".
  if (*end != '\0' && *end != ' ' && *end != '\t') return false;
  while (*end == ' ' || *end == '\t') ++end;
  rest = end;
  return true;
}

}  // namespace

bool read_key_file(const std::string& path, const KeyLookup& key_of, std::vector<TimedKey>& out, std::string& error) {
  std::string text;
  return read_whole_file(path, kInputLimit, text, error) && read_key_text(path, text, key_of, out, error);
}

bool read_key_text(const std::string& name, const std::string& text, const KeyLookup& key_of,
                   std::vector<TimedKey>& out, std::string& error) {
  std::string line;
  std::size_t pos = 0;
  for (int number = 1; pos < text.size(); ++number) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    line.assign(text, pos, end - pos);
    // For a last line without a newline this is one past the size, which still ends the loop.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    double seconds = 0;
    std::string rest;
    if (!leading_seconds(line.substr(first), seconds, rest) || rest.empty()) {
      error = where + "expected \"SECONDS KEY\" or \"SECONDS type TEXT\", seconds from 0 to 1000000";
      return false;
    }
    const pc::Clock at = clock_of_seconds(seconds);
    // Only the one blank after "type" is dropped: further blanks, trailing ones included, are
    // typed, whereas a key name is trimmed at its end.
    if (rest.rfind("type ", 0) == 0 || rest.rfind("type\t", 0) == 0) {
      if (!type_text(at, rest.substr(5), key_of, out, error)) {
        error = where + error;
        return false;
      }
      continue;
    }
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    const auto k = key_of(rest);
    if (!k) {
      error = where + "unknown key \"" + rest + "\"";
      return false;
    }
    out.push_back({at, *k});
  }
  return true;
}

}  // namespace record
