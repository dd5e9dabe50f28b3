/*
 * Pins down how UrlEscape treats a single path segment: which UTF-16 units pass through, which
 * turn into a percent sign and two hex digits, and how the call reports sizes and bad arguments.
 * The two tests of the escaped text go through a helper that turns a failed call into text, so a
 * failed comparison shows the error code. The size test calls UrlEscape directly because it has to
 * choose the capacity. Each test starts from a reset platform.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/Types.h"
#include "platform/Url.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class UrlContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }

  // The text escaped as one path segment; "hr=..." when the call fails.
  static std::u16string Escape(const std::u16string& text) {
    // One variable carries the capacity in and the length out. The longest result in these tests
    // is 33 characters, so 256 units leave ample room.
    char16_t out[256];
    uint32_t chars = 256;
    const int32_t hr = UrlEscape(text.c_str(), out, &chars, kUrlEscapeSegmentOnly);
    if (hr != kSOk) {
      char code[16];
      std::snprintf(code, sizeof(code), "hr=%08X", static_cast<unsigned>(hr));
      return std::u16string(code, code + std::char_traits<char>::length(code));
    }
    // On success the count leaves out the NUL, so it must equal the length found by scanning.
    EXPECT_EQ(std::char_traits<char16_t>::length(out), chars);
    return std::u16string(out, chars);
  }
  // Holds only for units below 0x100, where both digits index the table: 0xE9 gives 14 and 9,
  // hence %E9. The callers below keep to that range.
  static std::u16string Percent(char16_t c) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    return {u'%', kHex[c >> 4], kHex[c & 15]};
  }
};

TEST_F(UrlContract, EscapesASegmentAsWindowsDoes) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string escaped;
  };
  const Case cases[] = {
      {"empty", u"", u""},
      {"unreserved ASCII", u"AZaz09-._~", u"AZaz09-._~"},
      {"separators of a payload and a URL", u"a b&c/d?e#f", u"a%20b%26c%2Fd%3Fe%23f"},
      {"unsafe ASCII", u"\"<>[\\]^`{|}", u"%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
      {"controls and DEL", u"\x01\t\r\n\x1F\x7F", u"%01%09%0D%0A%1F%7F"},
      {"Latin-1", u"\u0080\u00A0\u00E9\u00FF", u"%80%A0%E9%FF"},
      {"Chinese", u"安全检测提示", u"安全检测提示"},
      {"other units from 0x100 up", u"\u0100\u03B1\u3000\uFF01", u"\u0100\u03B1\u3000\uFF01"},
      {"a surrogate pair", u"\U0001F600", u"\U0001F600"},
      {"mixed", u"x/提示 1&y", u"x%2F提示%201%26y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.escaped, Escape(c.text));
  }
}

// Each unit on its own: letters, digits, - . _ ~ and units from 0x100 up are kept; what a
// payload or a URL could misread is escaped; the punctuation that Windows keeps, the sim
// escapes. Nothing ever takes more than three characters.
TEST_F(UrlContract, EachUnitIsKeptOrPercentEncoded) {
  const std::u16string escapedByBoth = u" \"#&/<>?[\\]^`{|}";
  const std::u16string punctuation = u"!$%'()*+,:;=@";
  // Starts at 1 because a NUL would end the text passed by c_str(), and runs past 0x100 to cover
  // both sides of that border.
  for (char16_t c = 1; c < 0x180; ++c) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    const std::u16string escaped = Escape(std::u16string(1, c));
    if (punctuation.find(c) != std::u16string::npos) {
      EXPECT_TRUE(escaped == std::u16string(1, c) || escaped == Percent(c));
    } else if (c < 0x20 || (c >= 0x7F && c < 0x100) ||
               escapedByBoth.find(c) != std::u16string::npos) {
      EXPECT_EQ(Percent(c), escaped);
    } else {
      EXPECT_EQ(std::u16string(1, c), escaped);
    }
  }
}

TEST_F(UrlContract, ReportsTheSizeItNeeds) {
  char16_t out[8] = {};
  struct Case {
    const char* name;
    uint32_t capacity;
    int32_t hr;
    uint32_t chars;
  };
  // "a b" escapes to five characters and needs six with the NUL.
  const Case cases[] = {{"too small", 3, kEPointer, 6},
                        {"one short", 5, kEPointer, 6},
                        {"exact", 6, kSOk, 5},
                        {"larger", 8, kSOk, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set afresh for each case, since the call overwrites it. With 5 going in, a%20b fits but its
    // NUL does not, so 6 comes back; with 6 the call succeeds and returns 5.
    uint32_t chars = c.capacity;
    EXPECT_EQ(c.hr, UrlEscape(u"a b", out, &chars, kUrlEscapeSegmentOnly));
    EXPECT_EQ(c.chars, chars);
    if (c.hr == kSOk) {
      EXPECT_EQ(std::u16string(u"a%20b"), std::u16string(out));
    }
  }
  // A valid capacity, so that the null pointer is all there is to refuse.
  uint32_t chars = 8;
  EXPECT_EQ(kEInvalidArg, UrlEscape(nullptr, out, &chars, kUrlEscapeSegmentOnly));
  EXPECT_EQ(kEInvalidArg, UrlEscape(u"a", nullptr, &chars, kUrlEscapeSegmentOnly));
}

}  // namespace
