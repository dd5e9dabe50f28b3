// The keyword matcher gives exactly the results of the substring rule: the name folded in
// ASCII contains one of the keywords.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/TextConvert.h"
#include "query/KeywordMatcher.h"

namespace {

// The rule itself, one keyword after another.
bool SubstringRule(const std::set<std::u16string>& keywords, std::u16string name) {
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  for (const std::u16string& keyword : keywords)
    if (name.find(keyword) != std::u16string::npos) return true;
  return false;
}

std::string Utf8(const std::u16string& text) {
  return std::string(corvalelib::AsBytes(corvalelib::WideToUtf8(text.c_str())));
}

TEST(KeywordMatcherTest, MatchesAsTheSubstringRuleDoes) {
  struct Case {
    std::set<std::u16string> keywords;
    std::u16string name;
    bool matches;
  };
  const Case cases[] = {
      {{u"northwind"}, u"Northwind Endpoint Protection", true},
      {{u"endpoint"}, u"NORTHWIND ENDPOINT", true},
      {{u"protection"}, u"Northwind Endpoint Protectio", false},  // cut short at the end
      {{u"anti", u"antivirus"}, u"Contoso AntiVir", true},       // one inside another
      {{u"antivirus", u"virus"}, u"Contoso Anti-Virus", true},
      {{u"abcd", u"bce"}, u"xabce", true},  // found only by falling back from "abc" to "bc"
      {{u"abcd", u"bcf"}, u"xabce", false},
      {{u"aab"}, u"aaab", true},                    // an overlap with itself
      {{u"shield", u"guard"}, u"Contoso Antivirus", false},
      {{u"\u00e9lan"}, u"\u00c9LAN Antivirus", false},  // folding touches A-Z only
      {{u"\u00e9lan"}, u"\u00e9LAN Antivirus", true},
      {{u"\u6740\u6bd2"}, u"\u745e\u661f\u6740\u6bd2", true},
      {{u"\U0001F6E1"}, u"Shield \U0001F6E1 AV", true},  // a surrogate pair
      {{u"\xD83D"}, u"\U0001F6E1", true},                 // half of one is a unit like another
      {{u"Contoso"}, u"Contoso", false},                  // a capital in a keyword never matches
      {{u""}, u"anything", true},                         // the empty keyword is in every name
      {{}, u"anything", false},
      {{u"a"}, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    ASSERT_EQ(c.matches, SubstringRule(c.keywords, c.name));
    EXPECT_EQ(c.matches, CKeywordMatcher(c.keywords).Matches(c.name));
  }
  EXPECT_FALSE(CKeywordMatcher().Matches(u"anything"));
  EXPECT_TRUE(CKeywordMatcher().Empty());
  EXPECT_EQ(2u, CKeywordMatcher({u"a", u"ab"}).KeywordCount());
}

// Random keyword sets and names over a small alphabet, so that keywords overlap, sit inside each
// other and share prefixes and suffixes, with capitals, non-ASCII letters in both cases and
// surrogates.
TEST(KeywordMatcherTest, RandomSetsAndNamesMatchAsTheRuleDoes) {
  const std::u16string alphabet = u"abcAB\u00e9\u00c9\u0436\u0416\xD83D\xDEE1 ";
  const std::u16string lower = u"abc\u00e9\u0436\xD83D\xDEE1";  // what policy keywords look like
  std::mt19937 random(20240101);
  auto text = [&](const std::u16string& from, size_t maxLength) {
    std::u16string out(std::uniform_int_distribution<size_t>(0, maxLength)(random), u' ');
    for (char16_t& c : out) c = from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    return out;
  };
  size_t matched = 0;
  for (int round = 0; round < 400; ++round) {
    std::set<std::u16string> keywords;
    const size_t count = std::uniform_int_distribution<size_t>(1, 40)(random);
    for (size_t k = 0; k < count; ++k)
      keywords.insert(text(round % 4 == 0 ? alphabet : lower, round % 3 == 0 ? 2 : 6));
    if (round % 10 != 0) keywords.erase(u"");  // mostly without the keyword that matches all
    const CKeywordMatcher matcher(keywords);
    for (int n = 0; n < 50; ++n) {
      const std::u16string name = text(alphabet, 24);
      const bool want = SubstringRule(keywords, name);
      ASSERT_EQ(want, matcher.Matches(name)) << "round " << round << " name " << Utf8(name);
      matched += want;
    }
  }
  // Both answers came up often, so neither was right by accident.
  EXPECT_GT(matched, 2000u);
  EXPECT_LT(matched, 18000u);
}

}  // namespace
