// The parts of a policy file's path as rule loading splits it: drive, directory, base name and
// extension, each in a field of fixed room, as the runtime's _wsplitpath_s splits it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "QEN.h"

struct RuleFilePath {
  // The room of each part, in characters (the extension's dot included).
  static constexpr size_t kDriveRoom = 9;
  static constexpr size_t kDirectoryRoom = 259;
  static constexpr size_t kBaseNameRoom = 259;
  static constexpr size_t kExtensionRoom = 7;

  std::u16string_view drive;      // "C:" or empty
  std::u16string_view directory;  // up to and with the last backslash or slash
  std::u16string_view baseName;
  std::u16string_view extension;  // from the last dot of the name, or empty
};

// The path of an entry: the text of its 260-character field up to the terminator. An entry
// without a terminator has no path (none): nothing may read past the field.
std::optional<std::u16string_view> EntryPath(const RuleFileEntry& entry);

// Splits the path; false, with every part empty, when a part does not fit its room.
bool SplitRuleFilePath(std::u16string_view path, RuleFilePath* parts);
