#include "terminfo.h"

#include <curses.h>
#include <term.h>

namespace pc::term {

namespace {

void string_cap(const char* name, std::string& into) {
  char* v = ::tigetstr(const_cast<char*>(name));
  if (v != nullptr && v != reinterpret_cast<char*>(-1)) into = v;
}

bool flag_cap(const char* name) { return ::tigetflag(const_cast<char*>(name)) > 0; }

}  // namespace

TerminfoCaps read_terminfo(const char* term_name, int out_fd) {
  TerminfoCaps c;
  int err = 0;
  if (term_name == nullptr || ::setupterm(const_cast<char*>(term_name), out_fd, &err) != OK) return c;
  c.found = true;
  c.colours = ::tigetnum(const_cast<char*>("colors"));
  c.direct_colour = flag_cap("RGB") || flag_cap("Tc") || ::tigetnum(const_cast<char*>("RGB")) > 0;
  string_cap("cnorm", c.show_cursor);
  string_cap("civis", c.hide_cursor);
  string_cap("rmam", c.no_margins);
  string_cap("smam", c.margins);
  string_cap("smkx", c.keypad_on);
  string_cap("rmkx", c.keypad_off);
  string_cap("sgr0", c.reset);
  // Only where the entry has both; the writer then falls back to moves.
  c.save_position.clear();
  c.restore_position.clear();
  string_cap("sc", c.save_position);
  string_cap("rc", c.restore_position);
  if (c.save_position.empty() || c.restore_position.empty()) c.save_position.clear();
  ::del_curterm(cur_term);
  return c;
}

}  // namespace pc::term
