/*
 * Cuts a rule file's path into views without copying a character, so the views hold only as long
 * as the rule entry or string they came from.
 */
#include "engine/RuleFilePath.h"

#include <algorithm>
#include <iterator>

std::optional<std::u16string_view> EntryPath(const RuleFileEntry& entry) {
  const char16_t* begin = entry.path;
  const char16_t* end = std::find(begin, begin + std::size(entry.path), u'\0');
  // A field filled to its last character yields no path rather than a shortened one.
  if (end == begin + std::size(entry.path)) return std::nullopt;
  return std::u16string_view(begin, static_cast<size_t>(end - begin));
}

bool SplitRuleFilePath(std::u16string_view path, RuleFilePath* parts) {
  RuleFilePath split;
  if (path.size() >= 2 && path[1] == u':') {
    split.drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  const size_t slash = path.find_last_of(u"\\/");
  if (slash != std::u16string_view::npos) {
    split.directory = path.substr(0, slash + 1);
    path.remove_prefix(slash + 1);
  }
  const size_t dot = path.rfind(u'.');
  // Without a dot the count is npos, so the whole name is the base name. "C:\rules\av.dat" gives
  // "C:", "\rules\", "av" and ".dat".
  split.baseName = path.substr(0, dot);
  if (dot != std::u16string_view::npos) split.extension = path.substr(dot);
  const bool fits = split.drive.size() <= RuleFilePath::kDriveRoom &&
                    split.directory.size() <= RuleFilePath::kDirectoryRoom &&
                    split.baseName.size() <= RuleFilePath::kBaseNameRoom &&
                    split.extension.size() <= RuleFilePath::kExtensionRoom;
  *parts = fits ? split : RuleFilePath{};
  return fits;
}
