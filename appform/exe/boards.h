// --boards FILE: the boards of the closing screen, read when appform starts
// in place of the built-in ones (appform/art/boards.conf, kelvast-boards(5)).
#pragma once

#include <string>

namespace appform_exe {

// Reads the settings file and puts its values in the closing screen's fields.
// The whole file is checked first: every field given once, no other setting,
// each value a line of code page 437 text that fits its field. False with a
// one-line reason naming the file and, where there is one, the line.
bool LoadBoards(const std::string& path, std::string& error);

}  // namespace appform_exe
