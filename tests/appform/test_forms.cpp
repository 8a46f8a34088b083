// The four forms end to end on a headless machine: typed answers, the save
// prompt and the bytes of the application file; the screen while a form runs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "appform/screen.h"
#include "forms_harness.h"

namespace {

using namespace forms_test;

constexpr std::uint8_t kLightGrey = 0x07, kWhite = 0x0F, kLightCyan = 0x0B;

struct FormCase {
  const char* name;
  void (*run)();
  const char* golden;
  int heading_slot;                  // the slot the heading row leaves alone
  std::vector<const char*> answers;  // in question order, top to bottom
};

const FormCase kFormCases[] = {
    {"Artist", appform::RunArtistForm, "artist.app", 17,
     {"Nightowl", "Jo Smith", "555-0100", "Springfield/IL", "None", "Old Crew", "Yes", "The Attic", "555-0199",
      "FidoNet", "14400", "540MB", "4", "Ansi", "The Attic", "Moon Base", "Sysop of The Attic", "Likes pixels.",
      "Thanks!"}},
    {"Coder", appform::RunCoderForm, "coder.app", 18,
     {"Nightowl", "Jo Smith", "555-0100", "Springfield/IL", "None", "Old Crew", "No", "", "", "", "2400", "80MB",
      "Loaders", "Yes", "Asm, C, Forth", "6", "Moon Base", "", "Fast code.", ""}},
    {"Distribution", appform::RunDistributionForm, "distribution.app", 17,
     {"The Attic", "Nightowl", "Jo Smith", "555-0100", "555-0199", "Springfield/IL", "Home Grown 2.1", "FidoNet",
      "None", "28800", "V.34", "2GB", "3 years", "Daily", "No", "250", "10%", "Open all night.", "Bye."}},
    {"Courier", appform::RunCourierForm, "courier.app", 12,
     {"Nightowl", "Jo Smith", "555-0100", "Springfield/IL", "None", "Old Crew", "14400", "Zmodem", "The Attic",
      "Moon Base", "Sysop of The Attic", "Yes", "Night owl.", "Thanks!"}},
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class FormFile : public ::testing::TestWithParam<FormCase> {};

// The menu picture as DecodeCrunchedScreen draws it on a blank screen.
Outcome MenuPicture() {
  Harness h;
  return h.Run([] { appform::DecodeCrunchedScreen(appform::MenuScreen, appform::MenuScreenLength, 0); });
}

TEST_P(FormFile, AnswersGoIntoTheLayoutOfTheKind) {
  const FormCase& c = GetParam();
  Harness h;
  for (const char* a : c.answers) h.Line(a);
  h.Type("Y");
  h.Line("ABC");
  appform::forms::AnswerStore[c.heading_slot] = "left alone";

  const Outcome o = h.Run(c.run);

  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(ReadBytes(h.dir() / "ABC.APP"), Golden(c.golden));
  EXPECT_EQ(Listing(h.dir()), std::set<std::string>{"ABC.APP"});
  EXPECT_EQ(Text(appform::forms::AnswerStore[c.heading_slot]), "left alone");
  // The form ends by drawing the menu picture again (rows 1-23, columns 1-79).
  const Outcome menu = MenuPicture();
  for (int y = 1; y <= 23; ++y) EXPECT_EQ(o.Row(y).substr(0, 79), menu.Row(y).substr(0, 79)) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Kinds, FormFile, ::testing::ValuesIn(kFormCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FormFile, EmptyAnswersLeaveTheLabelsAlone) {
  Harness h;
  for (int i = 0; i < 14; ++i) h.Enter();
  h.Type("Y");
  h.Line("ABC");
  const Outcome o = h.Run(appform::RunCourierForm);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(ReadBytes(h.dir() / "ABC.APP"), Golden("courier-empty.app"));
}

TEST(FormFile, ReplacesAnExistingFileWhole) {
  Harness h;
  WriteBytes(h.dir() / "ABC.APP", std::string(5000, 'o'));
  for (const char* a : kFormCases[3].answers) h.Line(a);
  h.Type("Y");
  h.Line("ABC");
  const Outcome o = h.Run(appform::RunCourierForm);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(ReadBytes(h.dir() / "ABC.APP"), Golden("courier.app"));
  EXPECT_EQ(Listing(h.dir()), std::set<std::string>{"ABC.APP"});
}

TEST(FormFile, BytesAbove127ArePassedThrough) {
  Harness h;
  h.Line("\x82\xE1\xFF\x80");  // e-acute, sharp s, the blank 255, C-cedilla
  for (int i = 1; i < 14; ++i) h.Enter();
  h.Type("Y");
  h.Line("\x8E" "BC");  // A-umlaut: the host name is UTF-8
  const Outcome o = h.Run(appform::RunCourierForm);
  EXPECT_EQ(o.exit_code, 0);
  const std::string file = ReadBytes(h.dir() / "\xC3\x84" "BC.APP");
  EXPECT_NE(file.find("\r\nHandle           : \x82\xE1\xFF\x80\r\n"), std::string::npos) << file;
  EXPECT_EQ(Text(appform::forms::AnswerStore[0]), "\x82\xE1\xFF\x80");
}

// ReadLine keeps 126 characters and the file has no line-length limit: the
// answer is written whole on its line.
TEST(FormFile, A126CharacterAnswerIsWrittenWhole) {
  Harness h;
  std::string long_answer;
  for (int i = 0; i < 130; ++i) long_answer += static_cast<char>('a' + i % 26);
  const std::vector<const char*>& answers = kFormCases[3].answers;
  h.Line(answers[0]);
  h.Line(answers[1]);
  h.Line(long_answer);  // Voice Phone #: the last four are not taken
  for (std::size_t i = 3; i < answers.size(); ++i) h.Line(answers[i]);
  h.Type("Y");
  h.Line("ABC");
  const Outcome o = h.Run(appform::RunCourierForm);
  EXPECT_EQ(o.exit_code, 0);
  std::string expected = Golden("courier.app");
  const std::string line = "Voice Phone #    : 555-0100\r\n";
  const std::size_t at = expected.find(line);
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, line.size(), "Voice Phone #    : " + long_answer.substr(0, 126) + "\r\n");
  EXPECT_EQ(ReadBytes(h.dir() / "ABC.APP"), expected);
}

// The courier form's labels, rows 3 to 17, and their answer columns.
struct ScreenRow {
  int row;
  const char* label;
  int answer_column;  // 0: the heading
};
const ScreenRow kCourierScreen[] = {
    {3, "Handle: ", 9},
    {4, "Real Name: ", 12},
    {5, "Voice Phone #: ", 16},
    {6, "City/State: ", 13},
    {7, "Affiliations: ", 15},
    {8, "Past Affiliations: ", 20},
    {9, "Modem Speed: ", 14},
    {10, "Modem Protocols: ", 18},
    {11, "Which Kelvast sites are you local to?: ", 40},
    {12, "     <continued>                     : ", 40},
    {13, "User references: ", 18},
    {14, "Will you pay your own bills?: ", 31},
    {15, "Anything else you would like to mention: ", 0},
    {16, "Line 1: ", 9},
    {17, "Line 2: ", 9},
};

// Labels stay white once revealed; answers are echoed in light cyan at their
// columns; a 126-character answer wraps and overwrites the next row on screen
// but the next answer still starts at its own place, and the file holds both.
TEST(FormScreen, LabelsWhiteAnswersLightCyanAndALongAnswerWraps) {
  Harness h;
  std::string long_answer;
  for (int i = 0; i < 130; ++i) long_answer += static_cast<char>('A' + i % 26);
  const std::string kept = long_answer.substr(0, 126);
  h.Line(long_answer);  // the last four are not taken
  std::vector<std::string> answers = {kept};
  for (int i = 1; i < 14; ++i) {
    std::string a = std::to_string(i);
    a.insert(a.begin(), 'a');
    answers.push_back(a);
    if (i < 13) h.Line(answers.back());
  }
  h.Type(answers.back());
  // The last Enter comes late; the screen is taken just before it.
  h.TypeAt(20000 * kMs);
  h.Enter();
  h.Type("N");

  static Outcome during;
  static Harness* current = nullptr;
  current = &h;
  h.backend().on_frame = [](pc::Machine& m) {
    if (m.now() < 19000 * kMs) current->Capture(during);
  };
  const Outcome o = h.Run(appform::RunCourierForm);
  h.backend().on_frame = nullptr;
  EXPECT_EQ(o.exit_code, 0);

  EXPECT_EQ(during.Row(1).substr(0, 19), "Apply As A Courier ");
  EXPECT_EQ(during.attrs[0], kWhite);
  EXPECT_EQ(during.Row(2), std::string(80, ' '));
  std::size_t answer = 0;
  for (const ScreenRow& r : kCourierScreen) {
    const std::string row = during.Row(r.row);
    const std::size_t start = static_cast<std::size_t>(r.row - 1) * 80;
    const std::string label = r.label;
    if (r.row == 4) {
      // The end of the long answer covers the start of this row and the label.
      EXPECT_EQ(row.substr(0, 11), kept.substr(72, 11));
      EXPECT_EQ(during.attrs[start], kLightCyan);
    } else {
      EXPECT_EQ(row.substr(0, label.size()), label) << "row " << r.row;
      for (std::size_t i = 0; i < label.size(); ++i) EXPECT_EQ(during.attrs[start + i], kWhite) << r.row;
    }
    if (r.answer_column == 0) continue;
    const std::string& a = answers[answer++];
    const std::size_t col = static_cast<std::size_t>(r.answer_column - 1);
    const std::size_t shown = std::min(a.size(), 80 - col);
    EXPECT_EQ(row.substr(col, shown), a.substr(0, shown)) << "row " << r.row;
    for (std::size_t i = 0; i < shown; ++i) EXPECT_EQ(during.attrs[start + col + i], kLightCyan) << r.row;
  }
  EXPECT_EQ(during.Row(4).substr(11, 2), "a1");

  EXPECT_EQ(Text(appform::forms::AnswerStore[0]), kept);
  EXPECT_EQ(Text(appform::forms::AnswerStore[1]), "a1");
  EXPECT_EQ(Text(appform::forms::AnswerStore[14]), "a13");
  EXPECT_TRUE(Listing(h.dir()).empty());
}

TEST(FormScreen, LabelShowsDarkGreyThenLightGreyThenWhiteIn160Ms) {
  Harness h;
  static std::vector<std::uint8_t> seen;
  static pc::Clock began, ended;
  static int column_after, row_after;
  seen.clear();
  h.backend().on_frame = [](pc::Machine& m) {
    const std::uint8_t attr = m.vga().vram[4 * (2 * 80 + 4) + 1];  // column 5, row 3
    if (seen.empty() || seen.back() != attr) seen.push_back(attr);
  };
  const Outcome o = h.Run([] {
    appform::MoveCursor(5, 3);
    began = appform::ConsoleMachine().now();
    appform::RevealLabel("Handle: ");
    ended = appform::ConsoleMachine().now();
    column_after = appform::CursorColumn();
    row_after = appform::CursorRow();
  });
  h.backend().on_frame = nullptr;

  EXPECT_EQ(o.Row(3).substr(4, 8), "Handle: ");
  EXPECT_EQ(o.attrs[2 * 80 + 4], kWhite);
  EXPECT_EQ(column_after, 1);
  EXPECT_EQ(row_after, 4);
  const double ms = static_cast<double>(ended - began) * 1000.0 / pc::kPitHz;
  EXPECT_NEAR(ms, 160.0, 2.0);
  // Frames during the two waits show the label dark grey, then light grey.
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x08, kLightGrey}));
}

}  // namespace
