// The option table every executable of the package is read with. One row per
// option gives its name, what its value is called, its line of --help and the
// function that takes it; the parser and the --help text both come from the
// table, so adding an option is adding a row.
//
// The command line follows getopt_long's rules for long options:
//   --name VALUE and --name=VALUE     a value (which may start with '-', never empty)
//   --name                            a flag; --name=VALUE is an error
//   --                                ends the options: all that follows is an operand
//   -h, --help                        the usage on standard output, exit code 0
//   --version                         "NAME (kelvast) VERSION", exit code 0; alone only
// Options and operands may come in any order. Names are matched whole (no
// abbreviations, so a new option never changes what an old command line
// means). Anything wrong gives one line on standard error and exit code 2.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdio>
#if !defined(__cpp_lib_to_chars)
#include <locale>
#include <sstream>
#endif
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "kelvast/cli.h"

namespace kelvast {

// What a setter says: empty when the value was taken, else the one-line reason
// (the whole message, such as "bad --time 5x").
using Why = std::string;

template <typename Args>
struct Option {
  std::string_view name;   // "--time"; empty for a heading line of the help
  std::string_view value;  // the value's name in the help ("SECONDS"); empty for a flag
  std::string_view help;   // one paragraph, wrapped to 80 columns ('\n' breaks a line)
  Why (*set)(Args& args, std::string_view value);  // a flag gets an empty value
};

// A line of its own in the help, between groups of options.
template <typename Args>
constexpr Option<Args> heading(std::string_view text) {
  return {{}, {}, text, nullptr};
}

template <typename Args>
struct Command {
  const char* name;       // in messages and --version
  std::string_view head;  // the help before the options: usage lines, what it does
  std::span<const Option<Args>> options;
  std::string_view tail = {};  // the help after the options: environment, exit codes
  // Takes each operand (an argument that is not an option); null: none taken.
  Why (*operand)(Args& args, std::string_view arg) = nullptr;
};

// The arguments of a program that takes no options but --help and --version.
struct NoOptions {};

// Rows a table can be checked for at compile time: names of the "--name" form,
// each once, never --help or --version (the parser's own), with help;
// headings with text only. (Every row names its setter: a missing one is a
// missing initializer, which the build refuses.)
template <typename Args>
constexpr bool well_formed(std::span<const Option<Args>> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Option<Args>& row = rows[i];
    if (row.help.empty()) return false;
    if (row.name.empty()) {
      if (!row.value.empty()) return false;
      continue;
    }
    if (row.name.size() < 3 || !row.name.starts_with("--") || row.name[2] == '-') return false;
    if (row.name.find_first_of("= ") != std::string_view::npos || row.value.find(' ') != std::string_view::npos)
      return false;
    if (row.name == "--help" || row.name == "--version") return false;
    for (std::size_t j = 0; j < i; ++j)
      if (rows[j].name == row.name) return false;
  }
  return true;
}
template <typename Args, std::size_t N>
constexpr bool well_formed(const Option<Args> (&rows)[N]) {
  return well_formed(std::span<const Option<Args>>(rows));
}

namespace options_detail {

inline constexpr std::size_t kHelpWidth = 80;  // an 80-column terminal
inline constexpr std::size_t kMaxColumn = 24;  // where option help starts at the most

// Appends `text` wrapped to the help width, its first line after `first`
// (already `column` wide), the others indented to `column`.
inline void append_wrapped(std::string& out, std::string first, std::size_t column, std::string_view text) {
  std::string line = std::move(first);
  bool line_has_words = false;
  auto end_line = [&] {
    out += line;
    out += '\n';
    line.assign(column, ' ');
    line_has_words = false;
  };
  while (!text.empty()) {
    if (text.front() == '\n') {
      end_line();
      text.remove_prefix(1);
      continue;
    }
    if (text.front() == ' ') {
      text.remove_prefix(1);
      continue;
    }
    const std::size_t n = std::min(text.find_first_of(" \n"), text.size());
    const std::string_view word = text.substr(0, n);
    if (line_has_words && line.size() + 1 + word.size() > kHelpWidth) end_line();
    if (line_has_words) line += ' ';
    line += word;
    line_has_words = true;
    text.remove_prefix(n);
  }
  out += line;
  out += '\n';
}

// The option's name and value as the help shows them: "  --time SECONDS".
template <typename Args>
std::string label(const Option<Args>& row) {
  std::string s = "  ";
  s += row.name;
  if (!row.value.empty()) {
    s += ' ';
    s += row.value;
  }
  return s;
}

}  // namespace options_detail

// The whole --help text of a command.
template <typename Args>
std::string help_text(const Command<Args>& command) {
  using namespace options_detail;
  std::size_t column = 0;
  for (const Option<Args>& row : command.options)
    if (!row.name.empty()) column = std::max(column, std::min(label(row).size() + 2, kMaxColumn));
  std::string out(command.head);
  for (const Option<Args>& row : command.options) {
    if (row.name.empty()) {
      append_wrapped(out, {}, 0, row.help);
      continue;
    }
    std::string first = label(row);
    first.append(first.size() + 2 <= column ? column - first.size() : 2, ' ');
    append_wrapped(out, std::move(first), column, row.help);
  }
  out += command.tail;
  return out;
}

// Reads the command line into `args`: nothing when the program goes on, else
// the exit code to end with (0 after --help or --version, 2 after a usage
// error, already reported).
template <typename Args>
std::optional<int> parse_command_line(int argc, char** argv, const Command<Args>& command, Args& args) {
  auto fail = [&](const std::string& why) -> std::optional<int> { return usage_error(command.name, why); };
  auto take_operand = [&](std::string_view arg) -> std::optional<int> {
    if (command.operand == nullptr) return fail("unexpected argument " + std::string(arg));
    if (Why why = command.operand(args, arg); !why.empty()) return fail(why);
    return std::nullopt;
  };
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (auto code = take_operand(arg)) return code;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      const std::string help = help_text(command);
      return print_and_flush(help.c_str());
    }
    if (arg == "--version") {
      if (argc != 2) return fail("--version takes no other arguments");
      return print_and_flush((std::string(command.name) + " (kelvast) " + kVersion + "\n").c_str());
    }
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const Option<Args>* row = nullptr;
    if (name.starts_with("--"))
      for (const Option<Args>& r : command.options)
        if (!r.name.empty() && r.name == name) row = &r;
    if (row == nullptr) {
      if (name == "--help" || name == "--version") return fail(std::string(name) + " takes no value");
      return fail("unknown option " + std::string(name));
    }
    std::string_view value;
    if (row->value.empty()) {
      if (eq != std::string_view::npos) return fail(std::string(name) + " takes no value");
    } else if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return fail(std::string(name) + " needs a value (" + std::string(row->value) + ")");
    }
    // No option means anything by an empty value: a file, a number or a
    // name left empty (--png= or --png "") is a mistake, not "none".
    if (!row->value.empty() && value.empty()) {
      const std::string what = row->value == "FILE" ? "a file name"
                               : row->value == "DIR" ? "a directory name"
                                                     : "a value (" + std::string(row->value) + ")";
      return fail(std::string(name) + " needs " + what + ", not \"\"");
    }
    if (Why why = row->set(args, value); !why.empty()) return fail(why);
  }
  return std::nullopt;
}

// Setters' helpers. A whole number from `lo` to `hi`, nothing around it.
inline bool whole_number(std::string_view text, long lo, long hi, long& out) {
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// A decimal number ("5", "0.25", "1e3") from `lo` to `hi`, nothing around it.
inline bool decimal_number(std::string_view text, double lo, double hi, double& out) {
  double v = 0;
#if defined(__cpp_lib_to_chars)
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  const bool read = ec == std::errc() && end == text.data() + text.size();
#else
  // A C++ library without from_chars for floating point (the WebAssembly
  // build's): the same forms, read in the C locale, no sign or blank first.
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  const bool read = !text.empty() && (text[0] == '-' || text[0] == '.' || (text[0] >= '0' && text[0] <= '9')) &&
                    (in >> std::noskipws >> v) && in.peek() == std::char_traits<char>::eof();
#endif
  if (!read || !(v >= lo) || !(v <= hi)) return false;
  out = v;
  return true;
}

// A row's setter that keeps the value in a string member, or sets a bool
// member for a flag: {"--png", "FILE", "...", kelvast::store<&Args::png>}.
// A member of a member is named by the chain: store<&Args::media, &Media::gif>.
template <auto... Members, typename Args>
Why store(Args& args, std::string_view value) {
  (args .* ... .* Members) = std::string(value);
  return {};
}
template <auto... Members, typename Args>
Why set_flag(Args& args, std::string_view) {
  (args .* ... .* Members) = true;
  return {};
}

}  // namespace kelvast
