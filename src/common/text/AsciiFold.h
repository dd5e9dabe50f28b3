// A-Z made lower case and every other unit left as it is: how the module compares section and
// key names, policy file names and product keywords, whatever the code page.
#pragma once

#include <string>

namespace corvalelib {

template <typename Char>
constexpr Char FoldAscii(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

inline std::u16string FoldAscii(std::u16string text) {
  for (char16_t& c : text) c = FoldAscii(c);
  return text;
}

}  // namespace corvalelib
