// The ANSI music player. For now it only takes the text and plays nothing; the
// settings it will play by are kept in MusicState.
#include "appform/screen.h"

namespace appform {

MusicStateRecord MusicState;

void PlayMusic(const ShortString& text) { (void)text; }

}  // namespace appform
