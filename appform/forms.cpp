// The four application forms, the save prompt and the application file.
#include "appform/forms.h"

#include "appform/console.h"
#include "appform/screen.h"

namespace appform {

ShortString AnswerStore[24];

void RunArtistForm() { DecodeCrunchedScreen(MenuScreen, MenuScreenLength, 0); }
void RunCoderForm() { DecodeCrunchedScreen(MenuScreen, MenuScreenLength, 0); }
void RunDistributionForm() { DecodeCrunchedScreen(MenuScreen, MenuScreenLength, 0); }
void RunCourierForm() { DecodeCrunchedScreen(MenuScreen, MenuScreenLength, 0); }

void RevealLabel(const ShortString& text) { WriteLine(text); }
void SavePrompt(ApplicationKind) {}
void WriteApplicationFile(ApplicationKind) {}

}  // namespace appform
