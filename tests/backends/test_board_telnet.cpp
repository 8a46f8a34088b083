// The telnet layer: what a service of our own asks for, what comes through
// to the program, window sizes and terminal types, and any byte stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/board.h"
#include "support/seeded_random.h"

namespace {

constexpr char IAC = char(255), WILL = char(251), WONT = char(252), DO = char(253), SB = char(250),
               SE = char(240);

struct Peer {
  std::string data, sent, ttype, error;
  int columns = 0, rows = 0;
  pc::board::Telnet::Callbacks callbacks() {
    return {[this](const char* b, std::size_t n) { data.append(b, n); },
            [this](const char* b, std::size_t n) { sent.append(b, n); },
            [this](int c, int r) { columns = c, rows = r; },
            [this](std::string_view name) { ttype = std::string(name); },
            [this](std::string_view what) { error = std::string(what); }};
  }
};

std::string s(std::initializer_list<char> bytes) { return std::string(bytes); }

TEST(Telnet, AServiceOfOurOwnAsksForItsOptions) {
  Peer p;
  pc::board::Telnet t(p.callbacks(), true);
  t.start();
  for (char opt : {char(1), char(3), char(0)}) EXPECT_NE(p.sent.find(s({IAC, WILL, opt})), std::string::npos);
  for (char opt : {char(0), char(31), char(24)}) EXPECT_NE(p.sent.find(s({IAC, DO, opt})), std::string::npos);

  // The caller agrees to send its terminal type: we ask for it once.
  p.sent.clear();
  t.receive(s({IAC, WILL, char(24)}).data(), 3);
  EXPECT_NE(p.sent.find(s({IAC, SB, char(24), char(1), IAC, SE})), std::string::npos);
}

TEST(Telnet, ADoorBehindABoardAsksForNothing) {
  Peer p;
  pc::board::Telnet t(p.callbacks(), false);
  t.start();
  EXPECT_TRUE(p.sent.empty());
}

TEST(Telnet, CommandsAreTakenOutOfTheDataAtAnySplit) {
  std::string stream = "ab" + s({IAC, WONT, char(1)}) + "c" + s({IAC, IAC}) + "d" +
                       s({IAC, SB, char(31), char(0), char(100), char(0), char(30), IAC, SE}) + "\r\n" +
                       s({IAC, SB, char(24), char(0)}) + "ANSI-BBS" + s({IAC, SE}) + "e";
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    Peer p;
    pc::board::Telnet t(p.callbacks(), true);
    t.receive(stream.data(), cut);
    t.receive(stream.data() + cut, stream.size() - cut);
    EXPECT_EQ(p.data, "abc\xff" "d\r\ne") << cut;
    EXPECT_EQ(p.columns, 100);
    EXPECT_EQ(p.rows, 30);
    EXPECT_EQ(p.ttype, "ANSI-BBS");
  }
}

// RFC 1091: each SEND gives the caller's next terminal type. Asked again
// while the name is unknown, until a known one, a repeat, or enough.
TEST(Telnet, TerminalTypesAreCycledUntilAKnownNameOrARepeat) {
  struct Case {
    std::vector<std::string> answers;  // the caller's list, in order
    std::string chosen;
    int sends;  // SENDs after the first
  };
  std::vector<std::string> many;
  for (char i = 'A'; i <= 'T'; ++i) many.push_back(std::string(2, i));
  const Case cases[] = {
      {{"ANSI"}, "ANSI", 0},
      {{"TINTIN++", "tmux-256color"}, "tmux-256color", 1},
      {{"MUD", "OTHER", "OTHER"}, "MUD", 2},     // the list ends with its last name again
      {{"MUD", "OTHER", "MUD"}, "MUD", 2},       // or starts over
      {many, "AA", 7},                           // a list without end is cut at 8 names
  };
  const std::string send = s({IAC, SB, char(24), char(1), IAC, SE});
  for (const Case& c : cases) {
    Peer p;
    pc::board::Telnet t(p.callbacks(), true);
    t.receive(s({IAC, WILL, char(24)}).data(), 3);
    p.sent.clear();
    for (const std::string& name : c.answers) {
      std::string is = s({IAC, SB, char(24), char(0)});
      is.append(name);
      is.append(s({IAC, SE}));
      t.receive(is.data(), is.size());
    }
    EXPECT_EQ(p.ttype, c.chosen) << c.answers[0];
    int sends = 0;
    for (std::size_t at = p.sent.find(send); at != std::string::npos; at = p.sent.find(send, at + 1)) ++sends;
    EXPECT_EQ(sends, c.sends) << c.answers[0];
  }
}

TEST(Telnet, SentBytesHaveTheirIacDoubled) {
  Peer p;
  pc::board::Telnet t(p.callbacks(), false);
  std::string out = "x\xffy";
  t.send(out.data(), out.size());
  EXPECT_EQ(p.sent, "x\xff\xffy");
}

TEST(Telnet, AnyByteStreamIsFollowedSafely) {
  test_support::Random rng(20261223);
  for (int round = 0; round < 300; ++round) {
    Peer p;
    pc::board::Telnet t(p.callbacks(), true);
    t.start();
    std::string bytes;
    int n = int(rng.below(600));
    for (int i = 0; i < n; ++i) {
      // Mostly telnet's own bytes, so that commands and subnegotiations occur.
      bytes.push_back(rng.below(4) == 0 ? char(rng.byte()) : char(236 + rng.below(20)));
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t chunk = 1 + rng.below(40);
      chunk = std::min(chunk, bytes.size() - at);
      t.receive(bytes.data() + at, chunk);
      at += chunk;
    }
    EXPECT_LE(p.data.size(), bytes.size());
    EXPECT_LE(p.columns, 1000);
    EXPECT_LE(p.rows, 1000);
    EXPECT_LE(p.ttype.size(), 40u);
  }
}

TEST(TerminalType, FixedListDecidesTheCharset) {
  using pc::board::Charset;
  struct Case {
    const char* name;
    Charset charset;
    bool ice, known;
  };
  const Case cases[] = {
      {"xterm-256color", Charset::Utf8, false, true}, {"XTERM", Charset::Utf8, false, true},
      {"ANSI", Charset::Cp437, false, true},          {"syncterm", Charset::Cp437, true, true},
      {"../../etc/passwd", Charset::Cp437, false, false}, {"", Charset::Cp437, false, false},
  };
  for (const Case& c : cases) {
    auto t = pc::board::classify_terminal_type(c.name);
    EXPECT_EQ(t.charset, c.charset) << c.name;
    EXPECT_EQ(t.ice_colours, c.ice) << c.name;
    EXPECT_EQ(t.known, c.known) << c.name;
  }
  EXPECT_FALSE(pc::board::classify_terminal_type(std::string(1000, 'X')).known);
}

}  // namespace
