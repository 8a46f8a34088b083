// DOS, interrupt 21h: the file services on the host's file system.
//
//   3Ch create (replacing)   5Bh create new (80 when the name exists)
//   5Ah create unique        40h write
//   68h commit (flush)       3Eh close
//   41h delete               56h rename (replacing, or as DOS did: refusing
//                                an existing target)
// Names are code page 437 bytes (parsed by pc/dos_names.h) and are walked one
// directory at a time from the DOS directory (the host's working directory
// unless the host chose another), never following a symbolic link, so that
// no name reaches a file outside it. Handles 5-24 are the program's own files.
// Errors are DOS error numbers: 2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle. A read-only file (no write
// permission on the host) is neither replaced, deleted nor renamed over, even
// when root could. A file renamed over another takes on the old one's
// permission bits and group; a new name follows the umask.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "pc/program.h"

namespace pc {

class Dos {
 public:
  Dos();
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  DosResult create(const char* name, std::size_t len, bool must_be_new);
  DosResult create_unique(const char* dir, std::size_t len, std::string& full);
  DosResult write(std::uint16_t handle, const std::uint8_t* data, std::size_t n);
  DosResult commit(std::uint16_t handle);
  DosResult close(std::uint16_t handle);
  DosResult remove(const char* name, std::size_t len);
  DosResult rename(const char* from, std::size_t from_len, const char* to, std::size_t to_len);
  DosResult rename_new(const char* from, std::size_t from_len, const char* to, std::size_t to_len);
  void set_directory(std::string host_path);
  // DOS closes the files a program leaves open when it ends.
  void close_all_files();

 private:
  static constexpr int kMaxFiles = 20;
  static constexpr std::uint16_t kFirstHandle = 5;

  int* file(std::uint16_t handle);
  int* free_slot();
  std::uint16_t handle_of(const int* slot) const { return std::uint16_t(kFirstHandle + (slot - files_.data())); }

  std::array<int, kMaxFiles> files_{};
  std::string dos_dir_;
  // Names for create unique: unpredictable, so that two processes (or a
  // leftover of a killed one) never keep picking the same.
  std::mt19937_64 unique_names_{std::random_device{}()};
};

}  // namespace pc
