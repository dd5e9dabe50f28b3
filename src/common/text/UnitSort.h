// Sorts wide strings by code unit, the order of std::less<std::u16string>, four units at a time
// by sample sort into buckets (three-way quicksort for the small ones): keys that share long
// prefixes (a vendor's keywords, say) are not compared from their first unit again at every step,
// as a comparison sort does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvalelib {

// Sorts the strings and drops repeats, so that each is held once, as a std::set would hold
// them. The strings are moved, never copied.
void SortUniqueByCodeUnit(std::vector<std::u16string>& strings);
// The same for views, the texts they see left where they are.
void SortUniqueByCodeUnit(std::vector<std::u16string_view>& views);

}  // namespace corvalelib
