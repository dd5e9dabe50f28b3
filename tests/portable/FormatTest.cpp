/*
 * Checks the formatter through its typed entry, Format, and its run-time entry, FormatV, on UTF-16
 * and narrow buffers. The expected texts are exact, so they fix how conversions, padding and
 * unknown text come out. Other tests fix where output is cut, what the returned length and
 * truncated flag then say, and what stands in for an argument that is missing or of the wrong
 * kind.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/text/Format.h"

using corvalelib::Format;
using corvalelib::FormatArg;
using corvalelib::FormatArgs;
using corvalelib::FormatV;
using corvalelib::MakeFormatArg;

namespace {

template <class... Args>
std::u16string F(corvalelib::WideFormat<Args...> format, const Args&... args) {
  char16_t out[256];
  Format(out, 256, format, args...);
  // The buffer becomes a string up to its first NUL, so this helper relies on Format to terminate
  // and cannot show text after an embedded NUL.
  return out;
}

TEST(FormatTest, Conversions) {
  const int32_t hr = static_cast<int32_t>(0x80070057u);
  struct Case {
    const char* name;
    std::u16string got;
    std::u16string want;
  };
  // Zero padding counts the sign in the width: -5 under %04d is the sign and three digits, "-005".
  // In %ul the conversion ends at the u, so the l is plain text.
  const Case cases[] = {
      {"signed", F(u"%d|%d|%d", 0, -7, INT_MIN), u"0|-7|-2147483648"},
      {"unsigned", F(u"%u", 4294967295u), u"4294967295"},
      {"unsigned from signed", F(u"%u", -1), u"4294967295"},
      {"%ld is 32-bit", F(u"%ld", 1234), u"1234"},
      {"%ul prints the letter", F(u"modid = %ul is no valid!", 65536u),
       u"modid = 65536l is no valid!"},
      {"%p", F(u"hRet=%p", hr), u"hRet=80070057"},
      {"%p small", F(u"%p", 0x1Au), u"0000001A"},
      {"zero padded", F(u"%02d%02d-%02d:%02u %04u", 2, 15, 16, 5u, 7u), u"0215-16:05 0007"},
      {"padding keeps the sign first", F(u"%04d", -5), u"-005"},
      {"wide zero padding", F(u"%030d", -5), u"-00000000000000000000000000005"},
      {"left and right", F(u"[%-4d|%4u|%-3s]", -5, 7u, u"x"), u"[-5  |   7|x  ]"},
      {"wider than the pad", F(u"%02d", 123), u"123"},
      {"hex", F(u"%x %X", 255u, 255u), u"ff FF"},
      {"strings", F(u"[%s] %s", u"中文", std::u16string(u"x")), u"[中文] x"},
      {"string view", F(u"%s", std::u16string_view(u"abcdef").substr(1, 3)), u"bcd"},
      {"null string", F(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
      {"percent", F(u"100%%"), u"100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, c.got);
  }
}

TEST(FormatTest, CutsAtTheCapacityAndTerminates) {
  char16_t out[6];
  // Six units hold five characters and the terminator. "abcd-42" needs seven, so the cut falls
  // after the dash, and the length counts what was written, not what was needed.
  auto r = Format(out, 6, u"%s-%d", u"abcd", 42);
  EXPECT_EQ(std::u16string(u"abcd-"), out);
  EXPECT_EQ(5u, r.length);
  EXPECT_TRUE(r.truncated);
  // Five characters and the terminator fill the buffer exactly, which is not a cut.
  r = Format(out, 6, u"abcde");
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(5u, r.length);
  // The marker replaces the 'a' left by the call before, so that even a lone terminator written at
  // capacity 0 would show.
  out[0] = u'z';
  r = Format(out, 0, u"abc");
  EXPECT_EQ(u'z', out[0]);  // nothing written without room
  EXPECT_EQ(0u, r.length);
  r = Format(out, 1, u"abc");
  EXPECT_EQ(u'\0', out[0]);
  EXPECT_TRUE(r.truncated);
}

// Formatted into four characters of room.
template <class... Args>
std::pair<std::u16string, corvalelib::FormatResult> Cut(corvalelib::WideFormat<Args...> format,
                                                        const Args&... args) {
  char16_t out[4];
  const corvalelib::FormatResult r = Format(out, 4, format, args...);
  return {out, r};
}

// Text, strings and digits are copied as runs: each is cut where the room ends, and only then is
// the result marked as cut.
TEST(FormatTest, EveryRunIsCutWhereTheRoomEnds) {
  // Entries pair with those in want by index. In "%-5s" the padding itself is cut, to one blank of
  // three. In "ab%sx" the room is full after the c, so the x sets the flag though nothing of it is
  // written.
  const std::pair<std::u16string, corvalelib::FormatResult> got[] = {
      Cut(u"abcdef"),
      Cut(u"abc"),
      Cut(u"x%s", u"abcdef"),
      Cut(u"x%s", u"ab"),
      Cut(u"x%s", std::u16string(u"abcdef")),
      Cut(u"x%s", std::u16string(u"ab")),
      Cut(u"x%u", 12345u),
      Cut(u"x%u", 12u),
      Cut(u"%-5s", u"ab"),
      Cut(u"ab%sx", u"c"),
  };
  const std::pair<std::u16string, corvalelib::FormatResult> want[] = {
      {u"abc", {3, true}}, {u"abc", {3, false}}, {u"xab", {3, true}}, {u"xab", {3, false}},
      {u"xab", {3, true}}, {u"xab", {3, false}}, {u"x12", {3, true}}, {u"x12", {3, false}},
      {u"ab ", {3, true}}, {u"abc", {3, true}},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].first, got[i].first);
    EXPECT_EQ(want[i].second.length, got[i].second.length);
    EXPECT_EQ(want[i].second.truncated, got[i].second.truncated);
  }
  // A string given with its length is copied whole, a NUL in it too.
  char16_t out[8];
  const auto r = Format(out, 8, u"[%s]", std::u16string(u"a\0b", 3));
  // Compared by length, since a comparison through the bare pointer would stop at the NUL after
  // "[a".
  EXPECT_EQ(5u, r.length);
  EXPECT_EQ(std::u16string(u"[a\0b]", 5), std::u16string(out, 5));
}

TEST(FormatTest, RunTimeFormatsNeverReadAMissingOrWrongArgument) {
  char16_t out[64];
  const FormatArg args[] = {MakeFormatArg(5), MakeFormatArg(u"text")};
  FormatV(out, 64, u"%d %s %d %s", FormatArgs(args, 2));
  EXPECT_EQ(std::u16string(u"5 text (bad) (bad)"), out);
  // A rejected argument is still used up: if %s left the 5 in place, %d would print it instead of
  // "(bad)".
  FormatV(out, 64, u"%s %d", FormatArgs(args, 2));
  EXPECT_EQ(std::u16string(u"(bad) (bad)"), out);
  // The buffer still holds the text of the last call, so an empty result shows that a null format
  // writes the terminator.
  FormatV(out, 64, nullptr, FormatArgs());
  EXPECT_EQ(std::u16string(), out);
  // A width far beyond the buffer is cut like any text, at once.
  FormatV(out, 64, u"%99999999999999999999999d|", FormatArgs(args, 1));
  // Padding comes before a right-aligned number, so blanks take all 63 places and neither the 5
  // nor the bar is reached.
  EXPECT_EQ(std::u16string(63, u' '), out);
  // Text that is no conversion is printed as it stands.
  FormatV(out, 64, u"%q and %d, 50%", FormatArgs(args, 1));
  // The unknown %q uses up no argument, so %d still gets the 5.
  EXPECT_EQ(std::u16string(u"%q and 5, 50%"), out);
}

TEST(FormatTest, NarrowFormats) {
  char out[32];
  Format(out, 32, "%s=%u;%p", "key", 7u, 0xABCu);
  EXPECT_STREQ("key=7;00000ABC", out);
  const FormatArg wide[] = {MakeFormatArg(u"wide")};
  FormatV(out, 32, "%s", FormatArgs(wide, 1));  // a narrow %s takes narrow text only
  EXPECT_STREQ("(bad)", out);
}

}  // namespace
