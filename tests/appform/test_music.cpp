// The ANSI music player: what a music text does to the player's settings, and
// what it plays, compared with the same tones played by hand on a second
// machine (same divisors, same gate changes, same times).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appform/console.h"
#include "appform/screen.h"
#include "console_fixture.h"
#include "pc/machine.h"

namespace {

namespace music = appform::music;
using appform::ShortString;

// One note as heard: frequency handed to the tone (0 for a rest; 18 Hz and
// below sound nothing), how long it sounds and the silence after it, in
// milliseconds.
struct Heard {
  int hz;
  int ms;
  int gap;
};

// `end` is the clock when the play returned. The silence after the last note makes no speaker
// event and shows only here.
struct Played {
  std::vector<pc::SpeakerEvent> events;
  pc::Clock end;
};

// The clock is absolute, so a play matches a fresh machine only if nothing before it on its own
// machine took time.
Played Capture(pc::Machine& m) { return {m.speaker_events(), m.now()}; }

// The tones played by hand with the console's own primitives, on a machine of
// their own, then `text` written (its writes into video memory take time too);
// the console goes back to the test's machine afterwards.
Played Expected(const std::vector<Heard>& notes, const char* text = nullptr) {
  // The console works on one machine at a time and its colours are globals, so both are noted here
  // and put back at the end. That lets a test call this between two plays without losing its own
  // machine.
  pc::Machine& previous = appform::ConsoleMachine();
  const std::uint8_t text_attribute = appform::console::TextAttribute;
  const std::uint8_t normal_attribute = appform::console::NormalAttribute;
  pc::Machine m;
  appform::StartConsole(m);
  for (const Heard& n : notes) {
    // A rest neither starts nor stops a tone, so it leaves no event and only moves the clock. A
    // note of 0 ms still does both.
    if (n.hz > 0) appform::StartTone(static_cast<std::uint16_t>(n.hz));
    appform::WaitMs(static_cast<std::uint16_t>(n.ms));
    if (n.hz > 0) appform::StopTone();
    appform::WaitMs(static_cast<std::uint16_t>(n.gap));
  }
  if (text != nullptr) appform::AnsiWrite(ShortString(text));
  const Played played = Capture(m);
  appform::StartConsole(previous);
  appform::console::TextAttribute = text_attribute;
  appform::console::NormalAttribute = normal_attribute;
  return played;
}

// Times must agree to the tick. The count is asserted because the loop indexes both lists by the
// length of the first.
void ExpectSamePlay(const Played& got, const Played& want) {
  EXPECT_EQ(got.end, want.end) << "total time";
  ASSERT_EQ(got.events.size(), want.events.size());
  for (std::size_t i = 0; i < got.events.size(); ++i) {
    EXPECT_EQ(got.events[i].time, want.events[i].time) << "event " << i;
    EXPECT_EQ(got.events[i].divisor, want.events[i].divisor) << "event " << i;
    EXPECT_EQ(got.events[i].on, want.events[i].on) << "event " << i;
  }
}

class MusicTest : public appform_test::ConsoleTest {
 protected:
  Played Play(const char* text) {
    appform::PlayMusic(ShortString(text));
    return Capture(m);
  }
};

// 0.875 is seven eighths, exact in binary, so plain equality holds.
TEST_F(MusicTest, StartsFromTheDefaults) {
  EXPECT_EQ(music::MusicState.Octave, 4);
  EXPECT_EQ(music::MusicState.Tempo, 120);
  EXPECT_EQ(music::MusicState.Style, 0.875);
  EXPECT_EQ(music::MusicState.CurrentDuration, 0);
}

// ---- settings ----------------------------------------------------------------

struct SettingCase {
  const char* name;
  const char* text;
  // The stored octave is the digit after O plus four: O4 gives 8 and O1 gives 5. The starting
  // value 4 therefore lies one below O1.
  int octave;
  // After a T command this is a quarter of the number used, so T120 gives 30. The starting 120 is
  // not divided, which makes the first lengths four times shorter than after T120.
  double tempo;
  double style;
  // The sounding part of a note in milliseconds, with the style already worked in when L is read.
  // A later style leaves it alone.
  int duration;
};

class MusicSettingTest : public MusicTest, public ::testing::WithParamInterface<SettingCase> {};

// The texts hold settings and no notes, so the speaker must be off at the end.
TEST_P(MusicSettingTest, Changes) {
  const SettingCase& c = GetParam();
  Play(c.text);
  EXPECT_EQ(music::MusicState.Octave, c.octave);
  EXPECT_DOUBLE_EQ(music::MusicState.Tempo, c.tempo);
  EXPECT_DOUBLE_EQ(music::MusicState.Style, c.style);
  EXPECT_EQ(music::MusicState.CurrentDuration, c.duration);
  EXPECT_FALSE(m.speaker().on);
}

// A length is 60000 / tempo / L number * style, cut to whole milliseconds. T120L4 gives 60000 / 30
// / 4 = 500, times 0.875 = 437.5, kept as 437; L4 at the start gives 125 * 0.875, kept as 109. T10
// is raised to 32 and stored as 8, T300 is lowered to 255 and stored as 63.75. T001L1 would come
// to 210000 ms, so the earlier 437 stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, MusicSettingTest,
    ::testing::Values(
        SettingCase{"Empty", "", 4, 120, 0.875, 0},
        SettingCase{"TwoDigitTempoRaisedTo32", "T10", 4, 8, 0.875, 0},
        SettingCase{"ThreeDigitTempoLoweredTo255", "T300", 4, 63.75, 0.875, 0},
        SettingCase{"ThreeDigitTempoNotRaised", "T020", 4, 5, 0.875, 0},
        SettingCase{"OneDigitTempoIsSkipped", "T5", 4, 120, 0.875, 0},
        SettingCase{"TempoAtTheEnd", "T", 4, 120, 0.875, 0},
        SettingCase{"FourthTempoDigitIsSkipped", "T1209", 4, 30, 0.875, 0},
        SettingCase{"LengthAtStartTempo", "L4", 4, 120, 0.875, 109},
        SettingCase{"QuarterAfterT120", "T120L4", 4, 30, 0.875, 437},
        SettingCase{"LegatoQuarter", "T120MLL4", 4, 30, 1.0, 500},
        SettingCase{"StaccatoQuarter", "T120MSL4", 4, 30, 0.75, 375},
        SettingCase{"StyleAfterLengthKeepsTheLength", "T120L4MS", 4, 30, 0.75, 437},
        SettingCase{"L64Accepted", "T120L64", 4, 30, 0.875, 27},
        SettingCase{"L65Ignored", "T120L4L65", 4, 30, 0.875, 437},
        SettingCase{"L0Ignored", "T120L4L0", 4, 30, 0.875, 437},
        SettingCase{"L00Ignored", "T120L4L00", 4, 30, 0.875, 437},
        SettingCase{"LeadingZeroAccepted", "T120L04", 4, 30, 0.875, 437},
        SettingCase{"LWithoutDigit", "T120L4LX", 4, 30, 0.875, 437},
        SettingCase{"OctaveDigit", "O4", 8, 120, 0.875, 0},
        SettingCase{"OctaveUpStopsBelow7", "O4O+", 8, 120, 0.875, 0},
        SettingCase{"OctaveDown", "O4O-", 7, 120, 0.875, 0},
        SettingCase{"OctaveUpFromO1", "O1O+", 6, 120, 0.875, 0},
        SettingCase{"OctaveDownStopsAt1", "O1O-O-O-O-O-O-", 1, 120, 0.875, 0},
        SettingCase{"OctaveOutOfRangeDoesNothing", "O4O0O8O9O", 8, 120, 0.875, 0},
        SettingCase{"OtherStylesChangeNothing", "MSMFMBMXM", 4, 120, 0.75, 0},
        SettingCase{"LowerCase", "t120 ms o2 l8", 6, 30, 0.75, 187},
        // Tempo 000 and 001 to 007 give lengths that cannot be computed or
        // held: they are ignored.
        SettingCase{"TempoZeroIgnoresLengths", "T120L4T000L4", 4, 0, 0.875, 437},
        SettingCase{"TempoTooSlowIgnoresLengths", "T120L4T001L1", 4, 0.25, 0.875, 437}),
    [](const ::testing::TestParamInfo<SettingCase>& i) { return std::string(i.param.name); });

// ---- playing -------------------------------------------------------------------

struct PlayCase {
  const char* name;
  const char* text;
  // A C has 2 to the power of the stored octave as its frequency: 16 Hz at the start, 256 after
  // O4, 2048 after O7. Each semitone multiplies it by the twelfth root of 2, and the result is
  // rounded: A after O4 is 430.5, heard as 431.
  std::vector<Heard> heard;
};

class MusicPlayTest : public MusicTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(MusicPlayTest, Plays) {
  const PlayCase& c = GetParam();
  // The two arguments may be evaluated in either order. Both orders work because Expected puts the
  // console back on the test's machine and leaves the music settings alone.
  ExpectSamePlay(Play(c.text), Expected(c.heard));
  EXPECT_FALSE(m.speaker().on);
}

// The gap is the sounding time * (1 / style - 1), cut to whole milliseconds: 437 gives 62 at
// 0.875, 0 at 1.0 and 145 at 0.75. Dots lengthen the sounding time by a half and then a quarter of
// it: 437 becomes 655 with one dot and 764 with two. A rest lasts only the sounding time, without
// a gap, and its dot adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MusicPlayTest,
    ::testing::Values(
        PlayCase{"Nothing", "", {}},
        // Before any L the current length is 0: on and straight off.
        PlayCase{"BareNoteHasNoLength", "O4C", {{256, 0, 0}}},
        PlayCase{"QuarterAtStartTempo", "O4L4C", {{256, 109, 15}}},
        PlayCase{"ScaleInOctave4",
                 "O4L4CC+DD+EFF+GG+AA+B",
                 {{256, 109, 15}, {271, 109, 15}, {287, 109, 15}, {304, 109, 15}, {323, 109, 15},
                  {342, 109, 15}, {362, 109, 15}, {384, 109, 15}, {406, 109, 15}, {431, 109, 15},
                  {456, 109, 15}, {483, 109, 15}}},
        PlayCase{"Octave7Ends", "O7L4CB", {{2048, 109, 15}, {3866, 109, 15}}},
        PlayCase{"StartOctaveIsSilentUpToD", "L4CC+DD+", {{16, 109, 15}, {17, 109, 15}, {18, 109, 15}, {19, 109, 15}}},
        PlayCase{"Styles", "T120L4O4MNCMLCMSC", {{256, 437, 62}, {256, 437, 0}, {256, 437, 145}}},
        PlayCase{"OwnLengthIsForOneNote", "T120O4L4C8D", {{256, 218, 31}, {287, 437, 62}}},
        PlayCase{"OwnLengthNotAcceptedUsesCurrent", "T120O4L4C0D65", {{256, 437, 62}, {287, 437, 62}}},
        PlayCase{"DotsAddHalves", "T120O4L4C4.C..", {{256, 655, 93}, {256, 764, 109}}},
        PlayCase{"SignsThatStay", "O4L4E+EB+BF-FC-C", {{323, 109, 15}, {323, 109, 15}, {483, 109, 15},
                                                          {483, 109, 15}, {342, 109, 15}, {342, 109, 15},
                                                          {256, 109, 15}, {256, 109, 15}}},
        PlayCase{"FlatEqualsSharp", "O4L4D-C+", {{271, 109, 15}, {271, 109, 15}}},
        PlayCase{"SharpSignIsSkipped", "O4L4C#D", {{256, 109, 15}, {287, 109, 15}}},
        PlayCase{"RestAndItsDot", "T120O4L4P4.C", {{0, 437, 0}, {256, 437, 62}}},
        PlayCase{"RestWithoutDigit", "T120O4L4PC", {{256, 437, 62}}},
        PlayCase{"LowerCaseLikeUpper", "t120 l8 o4 c d e", {{256, 218, 31}, {287, 218, 31}, {323, 218, 31}}},
        PlayCase{"NonCommandsSkipped", "T120 O4 L4 ! 9 . C", {{256, 437, 62}}}),
    [](const ::testing::TestParamInfo<PlayCase>& i) { return std::string(i.param.name); });

// The first text sounds nothing and takes no time, so the second play can be compared with a fresh
// machine. The 437 comes from L4, read before MS; the gap of 145 already follows the staccato
// style.
TEST_F(MusicTest, SettingsCarryOverToTheNextText) {
  Play("T120O4L4MS");
  const Played got = Play("C");
  ExpectSamePlay(got, Expected({{256, 437, 145}}));
}

// Through the interpreter: the music plays, then the text after SO is written.
TEST_F(MusicTest, AnsiMusicSequencePlaysBeforeTheText) {
  // The F right after the M is not played as a note: only C and D are expected. "ok" at column 1
  // also shows that none of the music text reached the screen.
  appform::AnsiWrite(ShortString("\x1b[MFT120O4L4CD\x0e" "ok"));
  ExpectSamePlay(Capture(m), Expected({{256, 437, 62}, {287, 437, 62}}, "ok"));
  EXPECT_EQ(appform_test::TextAt(m, 1, 1, 2), "ok");
}

}  // namespace
