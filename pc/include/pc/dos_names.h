// DOS file names taken apart into the steps that lead from the DOS directory
// to a file, without touching the host. The virtual DOS walks these steps one
// directory at a time (pc/src/machine.cpp), so that a name can only ever reach
// a file inside the DOS directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// One step of a parsed name: ".." (back up one DOS directory) or a host name
// (UTF-8, never empty, never "." or "..", never containing '/' or a NUL).
struct DosNameParts {
  std::uint16_t error = 0;         // 0, or 3 (path not found) for a name DOS would refuse
  std::vector<std::string> steps;  // in order, from the DOS directory
  bool ok() const { return error == 0; }
};

inline constexpr const char* kDosUp = "..";
// The longest host name of one step, in bytes (Linux's NAME_MAX). Checked
// here so that every host file system refuses the same names, also one that
// has no limit of its own (the page's in-memory one).
inline constexpr std::size_t kHostNameMax = 255;

// Parses a DOS name given as code page 437 bytes (ASCIZ: it ends at the first
// NUL or after len bytes). A leading drive letter ("C:") is ignored; '\' and
// '/' both separate; empty and "." components are dropped; ".." goes back one
// step. Refused with error 3: a byte below 20h, '*' or '?', a ".." that would
// leave the DOS directory, a step longer than kHostNameMax bytes in UTF-8,
// and (for a file, `directory` false) a name whose last component is not a
// file name ("SUB\", "SUB\.."). A directory name may be empty: the DOS
// directory itself. Bytes 80h-FFh become UTF-8.
//
// The steps keep every ".." (not collapsed), so the caller can check that the
// directory before it exists, as DOS did: "NODIR\..\X" is error 3.
DosNameParts parse_dos_name(const char* name, std::size_t len, bool directory = false);

}  // namespace pc
