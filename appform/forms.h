// The four application forms, the save prompt and the application file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "appform/pstring.h"

namespace appform {

// 1 artist, 2 coder/programmer, 3 distribution site, 4 courier.
using ApplicationKind = int;

// 24 slots; a question's slot is the screen row of its label minus 3.
namespace forms {
extern ShortString AnswerStore[24];
}  // namespace forms

// On a board (a door, or the telnet service), where callers share one DOS
// directory: an existing application file is never replaced. A save takes
// the first free name of NAME.APP, NAME-2.APP, NAME-3.APP ... (up to
// kMaxKeptNumber) and tells the caller which.
namespace forms {
extern bool KeepExistingFiles;
}  // namespace forms
inline constexpr int kMaxKeptNumber = 999;
// The DOS names of the files saved in this run, in order.
namespace forms {
extern std::vector<std::string> SavedFileNames;
}  // namespace forms

void RunArtistForm();
void RunCoderForm();
void RunDistributionForm();
void RunCourierForm();

void RevealLabel(const ShortString& text);
void SavePrompt(ApplicationKind kind);
void WriteApplicationFile(ApplicationKind kind);

}  // namespace appform
