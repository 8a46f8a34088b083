// What the backend takes from the terminfo entry of the terminal. Kept apart
// because <term.h> defines macros named after every capability.
#pragma once

#include <string>

namespace pc::term {

struct TerminfoCaps {
  bool found = false;  // the entry was read; else the fields hold ECMA-48 defaults
  int colours = 8;
  bool direct_colour = false;  // RGB or Tc
  std::string show_cursor = "\x1b[?25h";
  std::string hide_cursor = "\x1b[?25l";
  std::string no_margins = "\x1b[?7l";
  std::string margins = "\x1b[?7h";
  std::string keypad_on;
  std::string keypad_off;
  std::string reset = "\x1b[m";
  std::string save_position = "\x1b" "7";  // empty where the entry has none
  std::string restore_position = "\x1b" "8";
  bool can_address = false;  // the entry has cursor addressing (cup)
  // The alternate character set: terminfo's mapping pairs and the sequences
  // that enable, select and leave it (empty where the entry has none).
  std::string acs_pairs, acs_enable, acs_on, acs_off;
  // Cursor shape: an underline (empty where the entry cannot set the shape),
  // and the shape the terminal had before.
  std::string cursor_underline, cursor_shape_reset;
};

// Reads the entry of `term_name` (null: defaults only).
TerminfoCaps read_terminfo(const char* term_name, int out_fd);

}  // namespace pc::term
