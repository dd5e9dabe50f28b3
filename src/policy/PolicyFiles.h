// The four files a policy is made of, recognised by name as rule loading recognises them:
// case-insensitively (ASCII), after leading and trailing white space is removed.
#pragma once

#include <string_view>

enum class PolicyFileRole {
  kUnknown,
  kMainPolicy,    // "nacpolicy.ini"
  kLatentRules,   // "latentrule.ini"
  kAvList,        // "avlist.ini"
  kCustomAvList,  // "customavlist.ini"
};

// fileName is the base name with its extension, without a directory.
PolicyFileRole PolicyFileRoleOf(std::u16string_view fileName);

// The name without the white space before and after it, as PolicyFileRoleOf compares it.
std::u16string_view TrimPolicyFileName(std::u16string_view fileName);
