// The four application forms, the save prompt and the application file.
#include "appform/forms.h"

#include <cstddef>
#include <cstdint>

#include "appform/console.h"
#include "appform/screen.h"

namespace appform {

namespace forms {
ShortString AnswerStore[24];
bool KeepExistingFiles = false;
std::vector<std::string> SavedFileNames;
}  // namespace forms

namespace {

constexpr int kNoSlot = -1;

// ---- the forms --------------------------------------------------------------

// One row of a form: its label, and where and into which slot its answer is
// read. The heading row has no answer (column 0, kNoSlot).
struct FormRow {
  std::uint8_t row;
  const char* label;
  std::uint8_t answer_column;
  std::int8_t slot;
};

struct FormTable {
  ApplicationKind kind;
  const char* title;
  const FormRow* rows;
  std::size_t count;
};

constexpr FormRow kArtistRows[] = {
    {3, "Handle: ", 9, 0},
    {4, "Real Name: ", 12, 1},
    {5, "Voice Phone #: ", 16, 2},
    {6, "City/State: ", 13, 3},
    {7, "Affiliations: ", 15, 4},
    {8, "Past Affiliations: ", 20, 5},
    {9, "Are You A SysOp?: ", 19, 6},
    {10, "   Name of BBS: ", 17, 7},
    {11, "   BBS Phone #: ", 17, 8},
    {12, "   Nets/Groups Affiliated w/: ", 31, 9},
    {13, "   Modem Speed: ", 17, 10},
    {14, "   Hard Drive Size: ", 21, 11},
    {15, "How many pieces of art can you make per month?: ", 49, 12},
    {16, "What kind of art do you make? (Ansi/VGA/Rip/etc.): ", 52, 13},
    {17, "Which Kelvast sites are you local to?: ", 40, 14},
    {18, "     <continued>                     : ", 40, 15},
    {19, "User references: ", 18, 16},
    {20, "Anything else you would like to mention: ", 0, kNoSlot},
    {21, "Line 1: ", 9, 18},
    {22, "Line 2: ", 9, 19},
};

constexpr FormRow kCoderRows[] = {
    {3, "Handle: ", 9, 0},
    {4, "Real Name: ", 12, 1},
    {5, "Voice Phone #: ", 16, 2},
    {6, "City/State: ", 13, 3},
    {7, "Affiliations: ", 15, 4},
    {8, "Past Affiliations: ", 20, 5},
    {9, "Are You A SysOp?: ", 19, 6},
    {10, "   Name of BBS: ", 17, 7},
    {11, "   BBS Phone #: ", 17, 8},
    {12, "   Nets/Groups Affiliated w/: ", 31, 9},
    {13, "   Modem Speed: ", 17, 10},
    {14, "   Hard Drive Size: ", 21, 11},
    {15, "What kind of programs do you make?: ", 37, 12},
    {16, "Can you code VGA/Intro loaders?: ", 34, 13},
    {17, "What languages can you program in?: ", 37, 14},
    {18, "Years programming: ", 20, 15},
    {19, "Which Kelvast sites are you local to?: ", 40, 16},
    {20, "     <continued>                     : ", 40, 17},
    {21, "Anything else you would like to mention: ", 0, kNoSlot},
    {22, "Line 1: ", 9, 19},
    {23, "Line 2: ", 9, 20},
};

constexpr FormRow kDistributionRows[] = {
    {3, "Name of BBS: ", 14, 0},
    {4, "SysOp Handle: ", 15, 1},
    {5, "SysOp Real Name: ", 18, 2},
    {6, "SysOp Voice Phone #: ", 22, 3},
    {7, "BBS Phone #: ", 14, 4},
    {8, "BBS City/State: ", 17, 5},
    {9, "BBS Software: ", 15, 6},
    {10, "BBS's Nets: ", 13, 7},
    {11, "BBS's Affiliations: ", 21, 8},
    {12, "BBS Modem Speed: ", 18, 9},
    {13, "BBS Modem Protocols: ", 22, 10},
    {14, "BBS Hard Drive Size: ", 22, 11},
    {15, "How long has the BBS been up?: ", 32, 12},
    {16, "How often does the BBS receive NEW software?: ", 47, 13},
    {17, "Is the board local to any other Kelvast site?: ", 48, 14},
    {18, "Number of users: ", 18, 15},
    {19, "Percentage LD users: ", 22, 16},
    {20, "Anything else you would like to mention: ", 0, kNoSlot},
    {21, "Line 1: ", 9, 18},
    {22, "Line 2: ", 9, 19},
};

constexpr FormRow kCourierRows[] = {
    {3, "Handle: ", 9, 0},
    {4, "Real Name: ", 12, 1},
    {5, "Voice Phone #: ", 16, 2},
    {6, "City/State: ", 13, 3},
    {7, "Affiliations: ", 15, 4},
    {8, "Past Affiliations: ", 20, 5},
    {9, "Modem Speed: ", 14, 6},
    {10, "Modem Protocols: ", 18, 7},
    {11, "Which Kelvast sites are you local to?: ", 40, 8},
    {12, "     <continued>                     : ", 40, 9},
    {13, "User references: ", 18, 10},
    {14, "Will you pay your own bills?: ", 31, 11},
    {15, "Anything else you would like to mention: ", 0, kNoSlot},
    {16, "Line 1: ", 9, 13},
    {17, "Line 2: ", 9, 14},
};

template <std::size_t N>
constexpr FormTable MakeForm(ApplicationKind kind, const char* title, const FormRow (&rows)[N]) {
  return FormTable{kind, title, rows, N};
}

constexpr FormTable kArtistForm = MakeForm(1, "Apply As An Artist", kArtistRows);
constexpr FormTable kCoderForm = MakeForm(2, "Apply As A Coder/Programmer", kCoderRows);
constexpr FormTable kDistributionForm = MakeForm(3, "Apply As A Distribution Site", kDistributionRows);
constexpr FormTable kCourierForm = MakeForm(4, "Apply As A Courier", kCourierRows);

constexpr std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Rows follow each other from row 3, a question's slot is its row minus 3 and
// its answer starts right after its label: the tables are checked here so an
// edit cannot put an answer anywhere else.
template <std::size_t N>
constexpr bool WellFormed(const FormRow (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    const FormRow& r = rows[i];
    if (r.row != 3 + i || r.row > 25) return false;
    if (r.slot == kNoSlot) {
      if (r.answer_column != 0) return false;
    } else if (r.slot != r.row - 3 || r.answer_column != Length(r.label) + 1) {
      return false;
    }
  }
  return true;
}
static_assert(WellFormed(kArtistRows) && WellFormed(kCoderRows) && WellFormed(kDistributionRows) &&
              WellFormed(kCourierRows));

void RunForm(const FormTable& form) {
  ClearWindow();
  RevealLabel(form.title);
  WriteLine("");
  for (std::size_t i = 0; i < form.count; ++i) RevealLabel(form.rows[i].label);
  SetForeground(11);
  for (std::size_t i = 0; i < form.count; ++i) {
    const FormRow& r = form.rows[i];
    if (r.slot == kNoSlot) continue;
    MoveCursor(r.answer_column, r.row);
    ReadLine(forms::AnswerStore[r.slot]);
  }
  ClearWindow();
  SavePrompt(form.kind);
  DecodeCrunchedScreen(MenuScreen, MenuScreenLength, 0);
}

// ---- the application files --------------------------------------------------

// One line of a file: its fixed text, then the answer in `slot` unless
// kNoSlot. Every line ends with CR LF.
struct FileLine {
  const char* text;
  std::int8_t slot;
};

struct FileLayout {
  const FileLine* lines;
  std::size_t count;
};

constexpr FileLine kArtistFile[] = {
    {"Artist Application", kNoSlot},
    {"", kNoSlot},
    {"Handle           : ", 0},
    {"Real Name        : ", 1},
    {"Voice Phone #    : ", 2},
    {"City/State       : ", 3},
    {"Affiliations     : ", 4},
    {"Past Affiliations: ", 5},
    {"Are You A SysOp?            : ", 6},
    {"   Name of BBS              : ", 7},
    {"   BBS Phone #              : ", 8},
    {"   Nets/Groups Affiliated w/: ", 9},
    {"   Modem Speed              : ", 10},
    {"   Hard Drive Size          : ", 11},
    {"How many pieces of art can you make per month?: ", 12},
    {"What kind of art do you make? (Ansi/VGA/Rip/etc.): ", 13},
    {"Which Kelvast sites are you local to?: ", 14},
    {"     <continued>                     : ", 15},
    {"User references: ", 16},
    {"Comments ", kNoSlot},
    {"Line 1: ", 18},
    {"Line 2: ", 19},
};

constexpr FileLine kCoderFile[] = {
    {"Coder/Programmer Application", kNoSlot},
    {"", kNoSlot},
    {"Handle           : ", 0},
    {"Real Name        : ", 1},
    {"Voice Phone #    : ", 2},
    {"City/State       : ", 3},
    {"Affiliations     : ", 4},
    {"Past Affiliations: ", 5},
    {"Are You A SysOp?            : ", 6},
    {"   Name of BBS              : ", 7},
    {"   BBS Phone #              : ", 8},
    {"   Nets/Groups Affiliated w/: ", 9},
    {"   Modem Speed              : ", 10},
    {"   Hard Drive Size          : ", 11},
    {"What kind of programs do you make?   : ", 12},
    {"Can you code VGA/Intro loaders?      : ", 13},
    {"What languages can you program in?   : ", 14},
    {"Years programming                    : ", 15},
    {"Which Kelvast sites are you local to?: ", 16},
    {"     <continued>                     : ", 17},
    {"Comments ", kNoSlot},
    {"Line 1: ", 19},
    {"Line 2: ", 20},
};

constexpr FileLine kDistributionFile[] = {
    {"Distribution Site Application", kNoSlot},
    {"", kNoSlot},
    {"Name of BBS        : ", 0},
    {"SysOp Handle       : ", 1},
    {"SysOp Real Name    : ", 2},
    {"SysOp Voice Phone #: ", 3},
    {"BBS Phone #        : ", 4},
    {"BBS City/State     : ", 5},
    {"BBS Software       : ", 6},
    {"BBS's Nets         : ", 7},
    {"BBS's Affiliations : ", 8},
    {"BBS Modem Speed    : ", 9},
    {"BBS Modem Protocols: ", 10},
    {"BBS Hard Drive Size: ", 11},
    {"How long has the BBS been up?                : ", 12},
    {"How often does the BBS receive NEW software? : ", 13},
    {"Is the board local to any other Kelvast site?: ", 14},
    {"Number of users    : ", 15},
    {"Percentage LD users: ", 16},
    {"Comments ", kNoSlot},
    {"Line 1: ", 18},
    {"Line 2: ", 19},
};

constexpr FileLine kCourierFile[] = {
    {"Courier Application", kNoSlot},
    {"", kNoSlot},
    {"Handle           : ", 0},
    {"Real Name        : ", 1},
    {"Voice Phone #    : ", 2},
    {"City/State       : ", 3},
    {"Affiliations     : ", 4},
    {"Past Affiliations: ", 5},
    {"Modem Speed      : ", 6},
    {"Modem Protocols  : ", 7},
    {"Which Kelvast sites are you local to?: ", 8},
    {"     <continued>                     : ", 9},
    {"User references: ", 10},
    {"Will you pay your own bills?: ", 11},
    {"Comments ", kNoSlot},
    {"Line 1: ", 13},
    {"Line 2: ", 14},
};

template <std::size_t N>
constexpr bool SlotsInStore(const FileLine (&lines)[N]) {
  for (const FileLine& l : lines) {
    if (l.slot != kNoSlot && (l.slot < 0 || l.slot >= 24)) return false;
  }
  return true;
}
static_assert(SlotsInStore(kArtistFile) && SlotsInStore(kCoderFile) && SlotsInStore(kDistributionFile) &&
              SlotsInStore(kCourierFile));

template <std::size_t N>
constexpr FileLayout MakeLayout(const FileLine (&lines)[N]) {
  return FileLayout{lines, N};
}

// Indexed by ApplicationKind; 0 is unused.
constexpr FileLayout kFileLayouts[5] = {
    {nullptr, 0},
    MakeLayout(kArtistFile),
    MakeLayout(kCoderFile),
    MakeLayout(kDistributionFile),
    MakeLayout(kCourierFile),
};

// Where a failure happened, for the run-time error report.
enum ErrorLocation : std::uint16_t {
  kAtCreate = 0x0101,
  kAtWrite = 0x0102,
  kAtFlush = 0x0103,
  kAtClose = 0x0104,
  kAtReplace = 0x0105,
};

// The answers go first into a scratch file beside the target, so that a
// failure leaves neither a half-written file nor a destroyed old one. DOS
// makes it under a name no file has (create unique), so no file of the
// user's, no leftover of a killed save and no save running in another
// process is ever touched.
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kAccessDenied = 5;

// The directory part of a DOS name: up to its last "\\" or "/", else its
// drive ("C:"), else nothing (the current directory).
ShortString DirectoryOf(const ShortString& name) {
  int end = 0;
  if (name.length >= 2 && name.chars[1] == ':') end = 2;
  for (int i = 0; i < name.length; ++i) {
    if (name.chars[i] == '\\' || name.chars[i] == '/') end = i + 1;
  }
  ShortString dir;
  for (int i = 0; i < end; ++i) dir.append(name.chars[i]);
  return dir;
}

// Ends the program after a failure: the scratch file is closed (if still
// open) and removed first, so nothing half-written stays behind.
[[noreturn]] void Fail(TextFile& file, const ShortString& scratch, std::uint16_t error,
                       std::uint16_t location) {
  if (file.open) FileClose(file);
  FileErase(scratch);
  RunError(error, location);
}

std::uint16_t WriteLayout(TextFile& file, const FileLayout& layout) {
  for (std::size_t i = 0; i < layout.count; ++i) {
    const FileLine& line = layout.lines[i];
    const ShortString text(line.text);
    std::uint16_t e = 0;
    // A DOS write of no bytes would truncate the file: write only what is there.
    if (text.length > 0) e = FileWrite(file, text);
    if (e == 0 && line.slot != kNoSlot && forms::AnswerStore[line.slot].length > 0) {
      e = FileWrite(file, forms::AnswerStore[line.slot]);
    }
    if (e == 0) e = FileWriteLineEnd(file);
    if (e != 0) return e;
  }
  return 0;
}

// The save name of a board: NAME.APP, else NAME-2.APP, NAME-3.APP ...
ShortString NumberedName(const ShortString& abbreviation, int number) {
  ShortString name = abbreviation;
  if (number > 1) {
    char digits[12];
    int n = 0;
    for (int v = number; v > 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    name.append('-');
    while (n > 0) name.append(static_cast<std::uint8_t>(digits[--n]));
  }
  name.append(".APP");
  return name;
}

// Renames the scratch file to the first free numbered name; the rename never
// replaces, so a name another caller took meanwhile is passed over.
std::uint16_t ClaimFreeName(const ShortString& scratch, const ShortString& abbreviation, ShortString& saved) {
  std::uint16_t e = kAccessDenied;
  for (int number = 1; number <= kMaxKeptNumber && e == kAccessDenied; ++number) {
    saved = NumberedName(abbreviation, number);
    e = FileRenameNew(scratch, saved);
  }
  return e;
}

void Remember(const ShortString& name) { forms::SavedFileNames.emplace_back(reinterpret_cast<const char*>(name.chars), name.length); }

}  // namespace

void RunArtistForm() { RunForm(kArtistForm); }
void RunCoderForm() { RunForm(kCoderForm); }
void RunDistributionForm() { RunForm(kDistributionForm); }
void RunCourierForm() { RunForm(kCourierForm); }

void RevealLabel(const ShortString& text) {
  const int x = CursorColumn();
  const int y = CursorRow();
  SetForeground(8);
  WriteLine(text);
  MoveCursor(x, y);
  WaitMs(80);
  SetForeground(7);
  WriteLine(text);
  MoveCursor(x, y);
  WaitMs(80);
  SetForeground(15);
  WriteLine(text);
}

void SavePrompt(ApplicationKind kind) {
  bool done = false;
  DecodeCrunchedScreen(SaveBoxScreen, SaveBoxScreenLength, 746);
  MoveCursor(48, 11);
  SetForeground(15);
  SetBackground(3);
  while (!done) {
    while (!KeyWaiting()) {
    }
    const std::uint8_t key = GetKey();
    if (key == 0) {
      // An extended key: its scan code is part of the same key, not a letter.
      GetKey();
    } else if (key == 'N') {
      done = true;
    } else if (key == 'Y') {
      WriteText("Y");
      done = true;
      WriteApplicationFile(kind);
    }
  }
}

void WriteApplicationFile(ApplicationKind kind) {
  SetForeground(7);
  SetBackground(0);
  ClearWindow();
  WriteText("Abbreviation of your handle to save app under (MAX 8 characters): ");
  SetForeground(11);
  ShortString abbreviation;
  ReadLine(abbreviation);
  SetForeground(7);

  if (kind < 1 || kind > 4) return;
  const FileLayout& layout = kFileLayouts[kind];

  // ReadLine gives at most 126 characters, so the name and the scratch name
  // (its directory and eight more) always fit in 255.
  ShortString target = abbreviation;
  target.append(".APP");

  TextFile file;
  ShortString scratch;
  std::uint16_t e = FileCreateUnique(file, DirectoryOf(target), scratch);
  if (e != 0) RunError(e, kAtCreate);  // nothing was created

  e = WriteLayout(file, layout);
  if (e != 0) Fail(file, scratch, e, kAtWrite);
  e = FileFlush(file);
  if (e != 0) Fail(file, scratch, e, kAtFlush);
  e = FileClose(file);
  if (e != 0) Fail(file, scratch, e, kAtClose);
  if (forms::KeepExistingFiles) {
    ShortString saved;
    e = ClaimFreeName(scratch, abbreviation, saved);
    if (e != 0) Fail(file, scratch, e, kAtReplace);
    Remember(saved);
    WriteLineEnd();
    WriteText("Your application is saved as ");
    SetForeground(11);
    WriteText(saved);
    SetForeground(7);
    WriteText(".");
    WaitMs(2500);
    return;
  }
  e = FileRename(scratch, target);
  if (e == kAccessDenied) {
    // DOS renames only to a free name: the old file goes first, unless it is
    // read-only, in which case it stays and the save fails.
    const std::uint16_t erased = FileErase(target);
    if (erased == 0) {
      e = FileRename(scratch, target);
    } else if (erased != kFileNotFound) {
      e = erased;
    }
  }
  if (e != 0) Fail(file, scratch, e, kAtReplace);
  Remember(target);
}

}  // namespace appform
