/*
 * Finds a policy file's role by trimming its name and comparing what is left with a small table of
 * whole names.
 */
#include "policy/PolicyFiles.h"

#include <algorithm>
#include <string_view>

#include "common/text/AsciiFold.h"

namespace {

// Only these six ASCII characters count: a name ending in U+00A0 keeps it and so gets kUnknown.
bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Only name is folded, so lowerCase must already be lower case. The sizes are compared first
// because std::equal reads name.size() units of both.
bool SameName(std::u16string_view name, std::u16string_view lowerCase) {
  return name.size() == lowerCase.size() &&
         std::equal(name.begin(), name.end(), lowerCase.begin(),
                    [](char16_t a, char16_t b) { return corvalelib::FoldAscii(a) == b; });
}

}  // namespace

// The result points into the caller's characters and must not outlive them.
std::u16string_view TrimPolicyFileName(std::u16string_view fileName) {
  while (!fileName.empty() && IsSpace(fileName.front())) fileName.remove_prefix(1);
  while (!fileName.empty() && IsSpace(fileName.back())) fileName.remove_suffix(1);
  return fileName;
}

PolicyFileRole PolicyFileRoleOf(std::u16string_view fileName) {
  fileName = TrimPolicyFileName(fileName);
  struct Known {
    std::u16string_view name;
    PolicyFileRole role;
  };
  static constexpr Known kKnown[] = {{u"nacpolicy.ini", PolicyFileRole::kMainPolicy},
                                     {u"latentrule.ini", PolicyFileRole::kLatentRules},
                                     {u"avlist.ini", PolicyFileRole::kAvList},
                                     {u"customavlist.ini", PolicyFileRole::kCustomAvList}};
  for (const Known& known : kKnown)
    if (SameName(fileName, known.name)) return known.role;
  return PolicyFileRole::kUnknown;
}
