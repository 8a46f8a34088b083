// The boards of the closing screen from a settings file (see boards.h).
#include "boards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "appform/screen.h"
#include "art.h"

namespace appform_exe {

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr off_t kMaxBoardsBytes = 64 * 1024;

// "WOHQ.name" as the file writes it: "[WOHQ] name".
std::string Shown(const std::string& key) {
  // Only the first dot splits the key, so "CHQ.a.b" would become "[CHQ] a.b"; a key without a dot
  // comes back unchanged.
  const auto dot = key.find('.');
  if (dot == std::string::npos) return key;
  std::string shown = "[";
  shown.append(key, 0, dot).append("] ").append(key, dot + 1);
  return shown;
}

// Appends to `text`, so the caller passes it in empty; after a failure it may hold part of the
// file. The reasons set here leave out the path, which LoadBoards puts in front.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& error) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO, so the file
  // type check below gets its turn.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = std::string("cannot read (") + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    ok = false;
  } else if (ok && st.st_size > kMaxBoardsBytes) {
    error = "larger than " + std::to_string(kMaxBoardsBytes / 1024) + " KiB: not a settings file";
    ok = false;
  }
  char buf[4096];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("cannot read (") + std::strerror(errno) + ")";
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      text.append(buf, static_cast<std::size_t>(n));
      // Counted again while reading, because the file may grow after fstat or report a size of 0,
      // as files in /proc do. The check follows each append, so `text` never exceeds 65536 + 4096
      // bytes.
      if (text.size() > static_cast<std::size_t>(kMaxBoardsBytes)) {
        error = "larger than " + std::to_string(kMaxBoardsBytes / 1024) + " KiB: not a settings file";
        ok = false;
      }
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool LoadBoards(const std::string& path, std::string& error) {
  std::string text;
  if (!ReadSmallFile(path, text, error)) {
    error = path + ": " + error;
    return false;
  }
  crunch::Settings settings;
  std::map<std::string, std::size_t> lines;
  if (!crunch::parse_settings(text, settings, error, &lines)) {
    error = path + ": " + error;
    return false;
  }
  // The fields by key; a key may stand in more than one field.
  std::map<std::string, std::vector<std::uint16_t>> fields;
  for (std::uint16_t i = 0; i < appform::ScreenFieldCount; ++i) fields[appform::ScreenFields[i].key].push_back(i);

  // Converted texts wait here by field index, not by key, since a key standing in two fields
  // yields two texts.
  std::vector<std::pair<std::uint16_t, std::string>> texts;
  for (const auto& [key, value] : settings) {
    const std::string where = path + ": line " + std::to_string(lines[key]) + ": ";
    const auto found = fields.find(key);
    if (found == fields.end()) {
      error = where + "unknown setting " + Shown(key) + " (the closing screen shows name, sysop and phone of WOHQ "
                                                      "and CHQ)";
      return false;
    }
    // Each field has its own width, so a value shared by two fields must fit both; it is converted
    // once for each.
    for (const std::uint16_t i : found->second) {
      std::string cp437;
      if (!crunch::field_text(value, appform::ScreenFields[i].width, cp437, error)) {
        error = where + Shown(key) + " " + error;
        return false;
      }
      texts.emplace_back(i, std::move(cp437));
    }
  }
  // The first missing one as the screen shows them.
  for (std::uint16_t i = 0; i < appform::ScreenFieldCount; ++i) {
    // The loop above refused keys that no field has; this one refuses fields that no key fills.
    // Together they make the file match the screen's keys exactly.
    if (settings.count(appform::ScreenFields[i].key) == 0) {
      error = path + ": no setting " + Shown(appform::ScreenFields[i].key) + " (the closing screen shows it)";
      return false;
    }
  }
  // Reached only after all checks have passed, so a false return above leaves the screen's fields
  // as they were.
  for (const auto& [index, cp437] : texts) appform::SetScreenFieldText(index, cp437);
  return true;
}

}  // namespace appform_exe
