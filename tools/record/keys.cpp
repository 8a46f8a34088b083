#include "keys.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace record {

pc::Clock clock_of_seconds(double s) { return pc::Clock(s * double(pc::kPitHz) + 0.5); }

bool type_text(pc::Clock at, const std::string& text, const KeyLookup& key_of, std::vector<TimedKey>& out,
               std::string& error) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string name(1, text[i]);
    if (text[i] == '\\') {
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
    if (!k || *k == 0) {
      error = "no key types \"" + name + "\"";
      return false;
    }
    out.push_back({at, *k});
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
  if (end == begin || errno != 0 || !(seconds >= 0) || seconds > 1e6) return false;
  if (*end != '\0' && *end != ' ' && *end != '\t') return false;
  while (*end == ' ' || *end == '\t') ++end;
  rest = end;
  return true;
}

}  // namespace

bool read_key_file(const std::string& path, const KeyLookup& key_of, std::vector<TimedKey>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    double seconds = 0;
    std::string rest;
    if (!leading_seconds(line.substr(first), seconds, rest) || rest.empty()) {
      error = where + "expected \"SECONDS KEY\" or \"SECONDS type TEXT\", seconds from 0 to 1000000";
      return false;
    }
    const pc::Clock at = clock_of_seconds(seconds);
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
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

}  // namespace record
