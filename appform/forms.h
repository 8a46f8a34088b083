// The four application forms, the save prompt and the application file.
#pragma once

#include <cstdint>

#include "appform/pstring.h"

namespace appform {

// 1 artist, 2 coder/programmer, 3 distribution site, 4 courier.
using ApplicationKind = int;

// 24 slots; a question's slot is the screen row of its label minus 3.
extern ShortString AnswerStore[24];

void RunArtistForm();
void RunCoderForm();
void RunDistributionForm();
void RunCourierForm();

void RevealLabel(const ShortString& text);
void SavePrompt(ApplicationKind kind);
void WriteApplicationFile(ApplicationKind kind);

}  // namespace appform
