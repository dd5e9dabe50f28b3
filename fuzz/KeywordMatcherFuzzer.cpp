// Arbitrary keyword sets and names: the matcher must answer as the substring rule does (the
// name folded in ASCII contains a keyword). Lines are keywords, the last line the name; bytes
// from 0x80 stand for a few units beyond ASCII, capitals and surrogate halves among them.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "query/KeywordMatcher.h"
#include "tests/support/SubstringRule.h"

namespace {

char16_t Unit(uint8_t byte) {
  static constexpr char16_t kBeyondAscii[] = {u'\u00e9', u'\u00c9', u'\u0436', u'\u0416',
                                              0xD83D,    0xDEE1,    u'\u6740', u'\uFFFF'};
  return byte < 0x80 ? byte : kBeyondAscii[byte % std::size(kBeyondAscii)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::set<std::u16string> keywords;
  std::u16string line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      keywords.insert(line);
      line.clear();
    } else {
      line += Unit(data[i]);
    }
  }
  const CKeywordMatcher matcher(keywords);
  if (matcher.Matches(line) != SubstringRule(keywords, line)) __builtin_trap();
  return 0;
}
