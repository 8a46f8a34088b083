// Reading the terminal's terminfo entry (see terminfo.h).
#include "terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstdio>

#include "pc/terminal_keys.h"

namespace pc::term {

namespace {

// The tputs callback has no context argument, so the target string is passed through this global.
// It is set only around the call in string_cap, which therefore must not run on two threads at
// once.
std::string* g_expanded = nullptr;

int put_expanded(int c) {
  g_expanded->push_back(char(c));
  return c;
}

// A string capability as the terminal is to get it: through tputs, which
// turns the padding ($<2>) into the delay the entry asks for, or drops it.
void string_cap(const char* name, std::string& into) {
  char* v = ::tigetstr(const_cast<char*>(name));
  // tigetstr gives null for an absent capability and -1 for a name that is not a string
  // capability. Either way `into` keeps its value, which is how the defaults in TerminfoCaps
  // survive.
  if (v == nullptr || v == reinterpret_cast<char*>(-1)) return;
  std::string out;
  g_expanded = &out;
  ::tputs(v, 1, put_expanded);
  g_expanded = nullptr;
  into = out;
}

// tigetflag returns -1 for a name that is not a boolean, so a plain truth test would count that as
// set.
bool flag_cap(const char* name) { return ::tigetflag(const_cast<char*>(name)) > 0; }

}  // namespace

TerminfoCaps read_terminfo(const char* term_name, int out_fd) {
  TerminfoCaps c;
  int err = 0;
  // Passing &err makes setupterm return its failure; with a null pointer it would print a message
  // and exit the program.
  if (term_name == nullptr || ::setupterm(const_cast<char*>(term_name), out_fd, &err) != OK) return c;
  c.found = true;
  c.colours = ::tigetnum(const_cast<char*>("colors"));
  // RGB can be a flag or a number depending on the entry, hence the second look with tigetnum.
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
  // string_cap leaves a missing capability untouched, so without these clears the defaults would
  // pass for the entry's own.
  c.restore_position.clear();
  string_cap("sc", c.save_position);
  string_cap("rc", c.restore_position);
  // Either one missing empties save_position, so that is the field to test.
  if (c.save_position.empty() || c.restore_position.empty()) c.save_position.clear();
  {
    char* cup = ::tigetstr(const_cast<char*>("cup"));
    // Only tested for presence: cup needs a row and column before it can be sent.
    c.can_address = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != 0;
  }
  string_cap("acsc", c.acs_pairs);
  string_cap("enacs", c.acs_enable);
  string_cap("smacs", c.acs_on);
  string_cap("rmacs", c.acs_off);
  // The mapping pairs are of no use without the sequences that enter and leave the set.
  if (c.acs_on.empty() || c.acs_off.empty()) c.acs_pairs.clear();
  // Ss takes the DECSCUSR shape: 3 is a blinking underline, as the PC's.
  if (char* ss = ::tigetstr(const_cast<char*>("Ss")); ss != nullptr && ss != reinterpret_cast<char*>(-1)) {
    if (char* shape = ::tiparm(ss, 3); shape != nullptr) {
      // Copied at once, because tiparm's result lies in a buffer that later terminfo calls may
      // reuse.
      c.cursor_underline = shape;
      // Stays in force when the entry has Ss but no Se.
      c.cursor_shape_reset = "\x1b[0 q";
      string_cap("Se", c.cursor_shape_reset);
    }
  }
  ::del_curterm(cur_term);
  return c;
}

std::vector<KeyString> terminfo_key_strings(const char* term_name) {
  std::vector<KeyString> out;
  int err = 0;
  // setupterm replaces the current terminal; this one is put back at the end, so a caller's own
  // terminfo state survives.
  TERMINAL* before = cur_term;
  if (term_name == nullptr || *term_name == 0 || ::setupterm(const_cast<char*>(term_name), -1, &err) != OK) {
    return out;
  }
  auto add = [&](const char* name, Key key) {
    char* v = ::tigetstr(const_cast<char*>(name));
    // Strings that do not start with Esc are left out: a terminal whose kcub1 is a plain Ctrl-H,
    // for instance, would otherwise turn Backspace into Left.
    if (v != nullptr && v != reinterpret_cast<char*>(-1) && v[0] == '\x1b') out.push_back({v, key});
  };
  auto sym = [](Sym s, int mods = 0) {
    Key k;
    k.type = Key::Type::Sym;
    k.sym = s;
    k.mods = mods;
    return k;
  };
  add("kcuu1", sym(Sym::Up));
  add("kcud1", sym(Sym::Down));
  add("kcub1", sym(Sym::Left));
  add("kcuf1", sym(Sym::Right));
  add("khome", sym(Sym::Home));
  add("kend", sym(Sym::End));
  add("kpp", sym(Sym::PageUp));
  add("knp", sym(Sym::PageDown));
  add("kich1", sym(Sym::Insert));
  add("kdch1", sym(Sym::Delete));
  add("kfnd", sym(Sym::Find));
  add("kslt", sym(Sym::Select));
  add("kcbt", sym(Sym::Tab, kModShift));
  add("kent", sym(Sym::KpEnter));
  add("ka1", sym(Sym::Kp7));
  add("ka3", sym(Sym::Kp9));
  add("kb2", sym(Sym::Kp5));
  add("kc1", sym(Sym::Kp1));
  add("kc3", sym(Sym::Kp3));
  // F1-F63: terminfo counts modified function keys on from F13.
  for (int n = 1; n <= 63; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "kf%d", n);
    Key k;
    k.type = Key::Type::Function;
    // The terminfo number is kept as it is: kf13 gives 13, with no modifier worked out here.
    k.number = n;
    add(name, k);
  }
  ::del_curterm(cur_term);
  ::set_curterm(before);
  return out;
}

}  // namespace pc::term
