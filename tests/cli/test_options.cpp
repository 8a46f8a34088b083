// The option table: the forms a command line may take, the one-line errors,
// and the --help text made from the rows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kelvast/options.h"

namespace {

// Runs short command lines through kelvast::parse_command_line and compares the returned code, the
// filled Args and both output streams with what is expected. One table of rows feeds two commands,
// one that collects operands and one that has no handler for them. The parse helper builds the
// argv, captures the streams and packs everything into an Outcome. Tables are also checked while
// compiling, and the help text and number readers are tested directly.
struct Args {
  // No case passes this word as a value, so finding it afterwards shows that --name was never
  // stored.
  std::string name = "unset";
  bool flag = false;
  std::vector<std::string> operands;
};

// An empty second field marks an option without a value, which is why --flag=1 is refused. A
// handler returns an empty Why to accept; other text becomes the error, so --picky 2 ends as
// "prog: bad --picky 2 (see prog --help)".
constexpr kelvast::Option<Args> kRows[] = {
    {"--name", "VALUE", "the name", kelvast::store<&Args::name>},
    {"--flag", "", "a flag", kelvast::set_flag<&Args::flag>},
    {"--picky", "N", "refuses what is not 1",
     [](Args&, std::string_view v) -> kelvast::Why { return v == "1" ? "" : "bad --picky " + std::string(v); }},
};
static_assert(kelvast::well_formed(kRows));

// Tables the compile-time check refuses.
constexpr kelvast::Option<Args> kTwice[] = {{"--name", "V", "a", kelvast::store<&Args::name>},
                                            {"--name", "V", "b", kelvast::store<&Args::name>}};
constexpr kelvast::Option<Args> kNoDashes[] = {{"name", "V", "a", kelvast::store<&Args::name>}};
// An argument is split at its first =, so --name=x means --name with the value x and could not
// reach a row of this name.
constexpr kelvast::Option<Args> kWithEquals[] = {{"--name=x", "V", "a", kelvast::store<&Args::name>}};
// The parser answers --help itself, so a row may not claim it.
constexpr kelvast::Option<Args> kOwnHelp[] = {{"--help", "", "a", kelvast::set_flag<&Args::flag>}};
constexpr kelvast::Option<Args> kNoHelp[] = {{"--name", "V", "", kelvast::store<&Args::name>}};
// Each table breaks a single rule, so a check that stops working fails the build on its own term.
static_assert(!kelvast::well_formed(kTwice) && !kelvast::well_formed(kNoDashes) &&
              !kelvast::well_formed(kWithEquals) && !kelvast::well_formed(kOwnHelp) &&
              !kelvast::well_formed(kNoHelp));

// Copies the view into a string, so the operands don't depend on the argv text; the empty result
// accepts any operand.
kelvast::Why collect(Args& a, std::string_view arg) {
  a.operands.emplace_back(arg);
  return {};
}

constexpr kelvast::Command<Args> kWithOperands{"prog", "usage: prog\n", kRows, "tail\n", collect};
// With no operand handler, a plain word is an error, even after --.
constexpr kelvast::Command<Args> kNoOperands{"prog", "usage: prog\n", kRows};

struct Outcome {
  // Empty when the program should go on; otherwise the exit code to end with.
  std::optional<int> code;
  Args args;
  std::string out, err;
};

Outcome parse(std::vector<std::string> words, const kelvast::Command<Args>& command = kWithOperands) {
  // Must come before the pointers are taken: inserting moves the strings and would leave argv
  // dangling.
  words.insert(words.begin(), "prog");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // Ends argv with a null as main's does; argc comes from words and so leaves it out.
  argv.push_back(nullptr);
  Outcome o;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  o.code = kelvast::parse_command_line(int(words.size()), argv.data(), command, o.args);
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

TEST(Options, TheUsualFormsAreTaken) {
  struct Case {
    std::vector<std::string> words;
    std::string name;
    bool flag;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {{"--name", "x"}, "x", false, {}},
      {{"--name=x"}, "x", false, {}},
      {{"--name=a=b"}, "a=b", false, {}},
      {{"--name", "-x"}, "-x", false, {}},          // a value may start with a dash
      {{"--name", "--flag"}, "--flag", false, {}},  // ... and be an option's name
      {{"--name", "a", "--name", "b"}, "b", false, {}},
      {{"one", "--flag", "two"}, "unset", true, {"one", "two"}},  // operands anywhere
      {{"--", "--name", "x"}, "unset", false, {"--name", "x"}},   // -- ends the options
      {{"--flag", "--", "--"}, "unset", true, {"--"}},
      {{"-"}, "unset", false, {"-"}},
      {{}, "unset", false, {}},
  };
  for (const Case& c : cases) {
    const Outcome o = parse(c.words);
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(o.code, std::nullopt) << o.err;
    EXPECT_EQ(o.args.name, c.name);
    EXPECT_EQ(o.args.flag, c.flag);
    EXPECT_EQ(o.args.operands, c.operands);
    EXPECT_EQ(o.err, "");
  }
}

TEST(Options, EveryMistakeIsOneLineAndExitCodeTwo) {
  struct Case {
    std::vector<std::string> words;
    std::string why;
    // Only the cases about refused operands name another command.
    const kelvast::Command<Args>* command = &kWithOperands;
  };
  // An unknown option is reported without its =value, and control bytes are written as \x with two
  // hex digits, so a newline shows as \x0A.
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus=1"}, "unknown option --bogus"},
      {{"--nam", "x"}, "unknown option --nam"},  // no abbreviations
      {{"-x"}, "unknown option -x"},
      {{"--flag=1"}, "--flag takes no value"},
      {{"--name"}, "--name needs a value (VALUE)"},
      {{"--name="}, "--name needs a value (VALUE), not \"\""},
      {{"--name", ""}, "--name needs a value (VALUE), not \"\""},
      {{"--picky", "2"}, "bad --picky 2"},
      {{"--picky=2"}, "bad --picky 2"},
      {{"--version", "extra"}, "--version takes no other arguments"},
      {{"extra", "--version"}, "--version takes no other arguments"},
      {{"--version=1"}, "--version takes no value"},
      {{"--help=1"}, "--help takes no value"},
      {{"--bogus", "--help"}, "unknown option --bogus"},  // read in order, as getopt does
      {{"stray"}, "unexpected argument stray", &kNoOperands},
      {{"--", "--flag"}, "unexpected argument --flag", &kNoOperands},
      {{"--line\nbreak"}, "unknown option --line\\x0Abreak"},  // still one line
      {{"--\x1b[2J"}, "unknown option --\\x1B[2J"},
  };
  for (const Case& c : cases) {
    const Outcome o = parse(c.words, *c.command);
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(o.code, kelvast::kUsageExit);
    EXPECT_EQ(o.err, "prog: " + c.why + " (see prog --help)\n");
    EXPECT_EQ(o.out, "");
  }
}

TEST(Options, HelpAndVersionAnswerOnStandardOutput) {
  // Arguments are read in order, so --help answers before --bogus is seen; the reverse order is an
  // error.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--help"}, {"-h"}, {"x", "--name", "y", "--help"}, {"--help", "--bogus"}}) {
    const Outcome o = parse(words);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, kelvast::help_text(kWithOperands));
    EXPECT_EQ(o.err, "");
  }
  const Outcome v = parse({"--version"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, std::string("prog (kelvast) ") + kelvast::kVersion + "\n");
  // After --, --help is an operand like any other.
  const Outcome o = parse({"--", "--help"});
  EXPECT_EQ(o.code, std::nullopt);
  EXPECT_EQ(o.args.operands, std::vector<std::string>{"--help"});
}

TEST(Options, HelpIsMadeFromTheRows) {
  struct Long {
    std::string s;
  };
  constexpr kelvast::Option<Long> rows[] = {
      {"--a", "X", "short", kelvast::store<&Long::s>},
      kelvast::heading<Long>("A heading of its own, long enough to be wrapped at the edge of an eighty column "
                             "terminal."),
      {"--a-very-long-option", "VALUE",
       "help that goes on and on, past the right edge of the terminal, so that it wraps at least once\nand a line "
       "of its own",
       kelvast::store<&Long::s>},
  };
  const std::string help = kelvast::help_text(kelvast::Command<Long>{"prog", "usage: prog\n", rows, "end\n"});
  // Help starts at column 24. "  --a X" is 7 characters and gets 17 spaces; the long option takes
  // 28, so its help follows after two spaces and only the wrapped lines return to column 24. A
  // newline in the text forces a break.
  EXPECT_EQ(help,
            "usage: prog\n"
            "  --a X                 short\n"
            "A heading of its own, long enough to be wrapped at the edge of an eighty column\n"
            "terminal.\n"
            "  --a-very-long-option VALUE  help that goes on and on, past the right edge of\n"
            "                        the terminal, so that it wraps at least once\n"
            "                        and a line of its own\n"
            "end\n");
}

TEST(Options, NumbersAreWholeAndInRange) {
  long n = -1;
  double d = -1;
  // Both ends of the range count: 10 is the lower limit here.
  EXPECT_TRUE(kelvast::whole_number("10", 10, 20, n) && n == 10);
  EXPECT_TRUE(kelvast::decimal_number("0.25", 0, 1, d) && d == 0.25);
  // 0x10 and 1e1 would be in range as 16 and 10, so they are refused for their form.
  for (const char* bad : {"", "9", "21", "1x", " 1", "0x10", "1e1"}) EXPECT_FALSE(kelvast::whole_number(bad, 10, 20, n)) << bad;
  for (const char* bad : {"", "-0.5", "2", "nan", "inf", "1 ", "1,5"}) EXPECT_FALSE(kelvast::decimal_number(bad, 0, 1, d)) << bad;
  // A refused text must leave the target alone, so the values from the two good calls are still
  // there.
  EXPECT_EQ(n, 10);
  EXPECT_EQ(d, 0.25);
}

}  // namespace
