// The code-unit sort of the keyword set: the order and the keys of a std::set, for keys of
// long shared prefixes, repeats, empty keys and units above 0x7FFF.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/UnitSort.h"

namespace {

std::vector<std::u16string> RandomKeys(size_t count, uint32_t seed) {
  // Few units, so that keys share prefixes and repeat; a NUL unit sorts after the key's end, and
  // the high ones above the rest only when compared unsigned.
  static constexpr char16_t kUnits[] = {u'a', u'b', u'\0', u' ', u'\x7F', u'\x8000', u'\xFFFF'};
  uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
  const auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(state >> 33);
  };
  std::vector<std::u16string> keys;
  for (size_t i = 0; i < count; ++i) {
    std::u16string key(next() % 4 == 0 ? next() % 40 : 0, u'v');  // a shared prefix, or none
    for (uint32_t n = next() % 6; n > 0; --n) key += kUnits[next() % std::size(kUnits)];
    keys.push_back(key);
  }
  return keys;
}

// Many keys of one long prefix that end on and around the boundaries of four-unit chunks, each
// a few times over, in the order of a keyword set: sorted a whole prefix at a time.
std::vector<std::u16string> SharedPrefixKeys() {
  std::vector<std::u16string> keys;
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (int product = 0; product < 400; ++product) {
      std::u16string key = u"vendor shield ";
      for (char digit : std::to_string(product * 7 % 400)) key += static_cast<char16_t>(digit);
      keys.push_back(key.substr(0, 4 + product % 13));
      keys.push_back(key + (product % 2 ? u'\x8000' : u'\0'));
      keys.push_back(key);
    }
  }
  return keys;
}

TEST(UnitSortTest, SortsAndDropsRepeatsAsASetOrdersThem) {
  std::vector<std::vector<std::u16string>> cases = {
      {},
      {u"only"},
      {u"b", u"a", u"b", u"", u"", u"ab", u"a"},
      std::vector<std::u16string>(50, u"same key"),
      std::vector<std::u16string>(300, u"same key"),
      SharedPrefixKeys(),
  };
  for (const size_t count : {13u, 100u, 5000u}) cases.push_back(RandomKeys(count, count));
  for (std::vector<std::u16string> keys : cases) {
    const std::set<std::u16string> expected(keys.begin(), keys.end());
    const std::vector<std::u16string> sorted(expected.begin(), expected.end());
    // Views of the keys, sorted where they are, then the keys themselves.
    std::vector<std::u16string_view> views(keys.begin(), keys.end());
    corvalelib::SortUniqueByCodeUnit(views);
    EXPECT_EQ(sorted, std::vector<std::u16string>(views.begin(), views.end()))
        << "views of " << expected.size() << " keys";
    corvalelib::SortUniqueByCodeUnit(keys);
    EXPECT_EQ(sorted, keys) << "of " << expected.size() << " keys";
  }
}

}  // namespace
