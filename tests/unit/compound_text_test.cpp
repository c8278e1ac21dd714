// WM_NAME in COMPOUND_TEXT, as Xlib programs in non-UTF-8 locales set it:
// the activation by title has to read it to find such a program's window.
#include <gtest/gtest.h>

#include "platform/CompoundText.h"

namespace {

struct CompoundCase {
  const char* name;
  // Built from a plain literal, this ends at the first NUL; a case that needs one must pass its
  // length, as ExtendedSegmentIso10646 does.
  QByteArray bytes;
  const char* text;  // UTF-8
};

class CompoundTextTest : public testing::TestWithParam<CompoundCase> {};

TEST_P(CompoundTextTest, Decodes) {
  EXPECT_EQ(platform::x11::DecodeCompoundText(GetParam().bytes).toStdString(), std::string(GetParam().text));
}

// The same character can arrive in either half: 25 48 in GL and a5 c8 in GR, the high bits set,
// are both ト. In the extended segment, 80 94 gives the length of what follows, 0 * 128 + 20: ten
// bytes of encoding name, the 02 and nine of UTF-8. The cut-off cases expect the whole characters
// before the cut and nothing for the rest.
const CompoundCase kCases[] = {
    {"Ascii", "Tool 2.0", "Tool 2.0"},
    {"Latin1InTheInitialGR", "caf\xe9 \xc0", "café À"},
    {"Jis0208InGR", "\x1b$)B\xa5\xc8\xa5\xa5\xa5\xeb", "トゥル"},
    {"Jis0208InGLThenAscii", "\x1b$(B\x25\x48\x25\x25\x25\x6b\x1b(B 2.0", "トゥル 2.0"},
    {"Jis0208OldDesignation", "\x1b$B\x25\x48\x1b(B!", "ト!"},
    {"SpaceStaysSpaceInsideTwoByteGL", "\x1b$(B\x25\x48 \x25\x6b", "ト ル"},
    {"AsciiBetweenGRRuns", "\x1b$)B\xa5\xc8\xa5\xa5\xa5\xebmin \xa5\xdf\xa5\xf3", "トゥルmin ミン"},
    {"HalfWidthKatakana", "\x1b)I\xc4\xa9\xd9", "ﾄｩﾙ"},
    {"JisRomanYen", "\x1b(J\x5c\x7e\x1b(B\x5c", "¥‾\\"},
    {"Jis0212", "\x1b$(D\x30\x21", "丂"},
    {"Gb2312", "\x1b$)A\xd6\xd0", "中"},
    {"Ksc5601", "\x1b$)C\xc7\xd1", "한"},
    {"Latin2UpperHalf", "\x1b-B\xb1", "ą"},
    {"GreekThenLatin1Again", "\x1b-F\xe1\x1b-A\xe9", "αé"},
    {"Utf8Segment", "a\x1b%G\xe3\x83\x88\xe3\x82\xa5\x1b%@b", "aトゥb"},
    {"ExtendedSegmentIso10646",
     QByteArray("\x1b%/1\x80\x94iso10646-1\x02\xe3\x83\x88\xe3\x82\xa5\xe3\x83\xab", 26), "トゥル"},
    {"DirectionMarksCarryNoText",
     "a\x9b"
     "1]b\x9b]c",
     "abc"},
    {"TabAndNewlineKept", "a\tb\nc", "a\tb\nc"},
    {"TruncatedEscapeAtTheEnd", "ab\x1b$", "ab"},
    {"TruncatedTwoByteCharacter", "\x1b$)B\xa5\xc8\xa5", "ト"},
    {"Empty", "", ""},
};

// The case's name becomes the end of the test's name, so each must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(X11, CompoundTextTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
