// Reading an input file (key file, script, tune, picture) whole: only a
// regular file is read, opened without blocking (a FIFO or a device named as
// an input is refused at once, never waited on or read without end), and
// one larger than its limit is refused before it is read.
#pragma once

#include <cstddef>
#include <string>

namespace record {

// Inputs are small: the largest honest picture is well under this.
constexpr std::size_t kInputLimit = std::size_t(1) << 20;   // key files, scripts, tunes
constexpr std::size_t kPictureLimit = std::size_t(8) << 20;  // PNG pictures (metadata may be large)

// The whole of `path`, at most `limit` bytes. False with `error` naming the
// file and why (cannot be read, not a regular file, larger than the limit).
bool read_whole_file(const std::string& path, std::size_t limit, std::string& out, std::string& error);

}  // namespace record
