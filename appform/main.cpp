// The main routine: title, main menu, the forms, closing screen.
#include "appform/main.h"

#include "appform/console.h"
#include "appform/forms.h"
#include "appform/screen.h"

namespace appform {

namespace menu {
// Shows a title, runs a five-item menu until the caller quits, then draws a closing picture. Each
// pass redraws the items, takes one key byte, moves the highlight and, on Enter, calls the chosen
// form, which returns into the loop. The pictures go straight into the screen cells, while the
// item texts go through the ANSI writer on top of them.
std::int16_t MenuSelection = 1;
bool QuitRequested = false;
}  // namespace menu

namespace {

constexpr int kMenuColumn = 26;
constexpr int kFirstMenuRow = 10;
constexpr int kMenuItems = 5;

const char* const kMenuItemText[kMenuItems] = {
    " Apply for Artist Membership ",
    " Apply as a Coder/Programmer ",
    " Apply for Site Affiliation  ",
    " Apply as a Courier          ",
    " Quit Application Program    ",
};

const char kHighlight[] = "\x1b[1;33;47m";
// The leading 0 matters: bold set for the highlighted item persists between AnsiWrite calls and
// would otherwise brighten the items below it.
const char kPlain[] = "\x1b[0;30;47m";
const char kAfterList[] = "\x1b[0;37;40m";

void DrawMenuItems() {
  for (int item = 1; item <= kMenuItems; ++item) {
    MoveCursor(kMenuColumn, kFirstMenuRow - 1 + item);
    AnsiWrite(menu::MenuSelection == item ? kHighlight : kPlain);
    if (item < kMenuItems) {
      AnsiWrite(kMenuItemText[item - 1]);
    } else {
      AnsiWriteLn(kMenuItemText[item - 1]);
      AnsiWriteLn(kAfterList);
    }
  }
}

// The key bytes that move the highlight: up is -1, down +1.
struct MoveKey {
  std::uint8_t key;
  int step;
};
// The letters equal the scan codes of the left, right, up and down arrows; only the byte is
// compared, so a typed capital H moves up too.
constexpr MoveKey kMoveKeys[] = {{'K', -1}, {'M', 1}, {'H', -1}, {'P', 1},
                                 {'8', -1}, {'4', -1}, {'2', 1}, {'6', 1}};

void OpenItem() {
  switch (menu::MenuSelection) {
    case 1:
      RunArtistForm();
      break;
    case 2:
      RunCoderForm();
      break;
    case 3:
      RunDistributionForm();
      break;
    case 4:
      RunCourierForm();
      break;
    // Item 5, as the wrap in the menu loop keeps the selection within 1 to 5.
    default:
      menu::QuitRequested = true;
      break;
  }
}

}  // namespace

int AppformMain(pc::Machine& m) {
  StartConsole(m);
  InitAnsiDefaults();
  // A global, so a second run in the same process would otherwise leave the menu after one key.
  menu::QuitRequested = false;

  SetForeground(7);
  SetBackground(0);
  ClearWindow();
  DecodeCrunchedScreen(TitleScreen, TitleScreenLength, 0);
  WaitMs(4000);  // keys typed meanwhile wait in the keyboard queue
  DecodeCrunchedScreen(MenuScreen, MenuScreenLength, 0);
  menu::MenuSelection = 1;

  do {
    DrawMenuItems();
    while (!KeyWaiting()) {
    }
    const std::uint8_t key = GetKey();
    for (const MoveKey& k : kMoveKeys) {
      if (key == k.key) {
        menu::MenuSelection = static_cast<std::int16_t>(menu::MenuSelection + k.step);
        break;
      }
    }
    // Wraps at both ends: 5 + 1 = 6 becomes 1, and 1 - 1 = 0 becomes 5.
    if (menu::MenuSelection > kMenuItems) menu::MenuSelection = 1;
    if (menu::MenuSelection < 1) menu::MenuSelection = kMenuItems;
    if (key == 13) OpenItem();
  } while (!menu::QuitRequested);

  SetForeground(15);
  SetBackground(0);
  ClearWindow();
  DecodeCrunchedScreen(ClosingScreen, ClosingScreenLength, 0);
  return 0;
}

}  // namespace appform
