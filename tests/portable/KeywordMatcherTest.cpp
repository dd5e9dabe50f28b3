// The keyword matcher gives exactly the results of the substring rule: the name folded in
// ASCII contains one of the keywords.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "query/KeywordMatcher.h"
#include "tests/support/CoreTest.h"
#include "tests/support/SubstringRule.h"

namespace {

using coretest::Utf8;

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
      {{u"anti", u"antivirus"}, u"Contoso AntiVir", true},        // one inside another
      {{u"antivirus", u"virus"}, u"Contoso Anti-Virus", true},
      {{u"abcd", u"bce"}, u"xabce", true},  // found only by falling back from "abc" to "bc"
      {{u"abcd", u"bcf"}, u"xabce", false},
      {{u"aab"}, u"aaab", true},  // an overlap with itself
      {{u"shield", u"guard"}, u"Contoso Antivirus", false},
      {{u"\u00e9lan"}, u"\u00c9LAN Antivirus", false},  // folding touches A-Z only
      {{u"\u00e9lan"}, u"\u00e9LAN Antivirus", true},
      {{u"\u6740\u6bd2"}, u"\u745e\u661f\u6740\u6bd2", true},
      {{u"\U0001F6E1"}, u"Shield \U0001F6E1 AV", true},  // a surrogate pair
      {{u"\xD83D"}, u"\U0001F6E1", true},                // half of one is a unit like another
      {{u"Contoso"}, u"Contoso", false},                 // a capital in a keyword never matches
      {{u""}, u"anything", true},                        // the empty keyword is in every name
      {{}, u"anything", false},
      {{u"a"}, u"", false},
  };
  // A node with many children, whose failure link has few: "qa" and "a"; a unit beyond the rows
  // goes from "qa" by that link.
  std::set<std::u16string> many{u"ab", u"a\u6740"};
  for (char16_t c = u'c'; c <= u'w'; ++c) many.insert(std::u16string(u"qa") + c);
  for (const auto& [name, matches] :
       {std::pair{u"qab", true}, std::pair{u"xqax", false}, std::pair{u"QAQAW", true},
        std::pair{u"qqa\u00e9b", false}, std::pair{u"qa\u6740", true}}) {
    SCOPED_TRACE(Utf8(name));
    ASSERT_EQ(matches, SubstringRule(many, name));
    EXPECT_EQ(matches, CKeywordMatcher(many).Matches(name));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    ASSERT_EQ(c.matches, SubstringRule(c.keywords, c.name));
    EXPECT_EQ(c.matches, CKeywordMatcher(c.keywords).Matches(c.name));
  }
  EXPECT_FALSE(CKeywordMatcher().Matches(u"anything"));
  EXPECT_TRUE(CKeywordMatcher().Empty());
  EXPECT_EQ(2u, CKeywordMatcher({u"a", u"ab"}).KeywordCount());
}

// Random keyword sets and names, compared with the rule. Small alphabets make keywords overlap,
// sit inside each other and share prefixes and suffixes, with capitals, non-ASCII letters in
// both cases and surrogates; large sets over a wide alphabet give nodes so many children that
// they get rows of their own; long keywords of two units share long prefixes, so that the trie
// runs deep and wide. Each set is built both as a set and as the sorted vector a rule load hands
// over, and as views in a shuffled order with one repeated.
TEST(KeywordMatcherTest, RandomSetsAndNamesMatchAsTheRuleDoes) {
  const std::u16string mixed = u"abcAB\u00e9\u00c9\u0436\u0416\xD83D\xDEE1 ";
  const std::u16string lower = u"abc\u00e9\u0436\xD83D\xDEE1";  // as policy keywords look
  const std::u16string wide = u"abcdefghijklmnopqrstuvwxyz0123456789 -.\u00e9\u6740";
  const std::u16string wideNames = wide + u"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00c9";
  const std::u16string two = u"ab";
  struct Regime {
    const char* name;
    const std::u16string& keywordUnits;
    const std::u16string& nameUnits;
    size_t maxKeywords;
    size_t minKeywordLength;
    size_t maxKeywordLength;
    int rounds;
  };
  const Regime regimes[] = {
      {"few short keywords of any case", mixed, mixed, 40, 0, 2, 100},
      {"few lower-case keywords", lower, mixed, 40, 0, 6, 300},
      {"many keywords, wide alphabet", wide, wideNames, 6000, 3, 4, 20},
      {"long keywords sharing long prefixes", two, two, 400, 8, 20, 40},
  };
  std::mt19937 random(20240101);
  auto text = [&](const std::u16string& from, size_t minLength, size_t maxLength) {
    std::u16string out(std::uniform_int_distribution<size_t>(minLength, maxLength)(random), u' ');
    for (char16_t& c : out)
      c = from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    return out;
  };
  for (const Regime& regime : regimes) {
    SCOPED_TRACE(regime.name);
    size_t names = 0;
    size_t matched = 0;
    for (int round = 0; round < regime.rounds; ++round) {
      std::set<std::u16string> keywords;
      const size_t count = std::uniform_int_distribution<size_t>(1, regime.maxKeywords)(random);
      for (size_t k = 0; k < count; ++k)
        keywords.insert(
            text(regime.keywordUnits, regime.minKeywordLength, regime.maxKeywordLength));
      if (round % 10 != 0) keywords.erase(u"");  // mostly without the keyword in every name
      const CKeywordMatcher matcher(keywords);
      const std::vector<std::u16string> sorted(keywords.begin(), keywords.end());
      const CKeywordMatcher fromSorted{std::span<const std::u16string>(sorted)};
      std::vector<std::u16string_view> shuffled(sorted.begin(), sorted.end());
      shuffled.push_back(
          sorted[std::uniform_int_distribution<size_t>(0, sorted.size() - 1)(random)]);
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      const CKeywordMatcher fromShuffled{std::span<const std::u16string_view>(shuffled)};
      ASSERT_EQ(keywords.size(), fromShuffled.KeywordCount());
      for (int n = 0; n < 50; ++n, ++names) {
        const std::u16string name = text(regime.nameUnits, 0, 24);
        const bool want = SubstringRule(keywords, name);
        ASSERT_EQ(want, matcher.Matches(name)) << "round " << round << " name " << Utf8(name);
        ASSERT_EQ(want, fromSorted.Matches(name)) << "round " << round << " name " << Utf8(name);
        ASSERT_EQ(want, fromShuffled.Matches(name)) << "round " << round << " name " << Utf8(name);
        matched += want;
      }
    }
    // Both answers came up often, so neither was right by accident.
    EXPECT_GT(matched, names / 10);
    EXPECT_LT(matched, names - names / 10);
  }
}

}  // namespace
