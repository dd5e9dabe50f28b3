// The rule that CKeywordMatcher answers by, one keyword after another: the name folded in ASCII
// ("A" to "Z" only) contains a keyword. The matcher's test and fuzzer compare it with this, and
// its benchmark takes this as the baseline.
#pragma once

#include <set>
#include <string>

inline bool SubstringRule(const std::set<std::u16string>& keywords, std::u16string name) {
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  for (const std::u16string& keyword : keywords)
    if (name.find(keyword) != std::u16string::npos) return true;
  return false;
}
