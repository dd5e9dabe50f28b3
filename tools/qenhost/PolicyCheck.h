// qenhost check [--json] DIR: reads a policy folder with the module's own policy parsers, in
// the order in which rule loading reads it, and prints what they read and what they logged,
// and where the policy will not work as it looks (PolicyLint), so that a policy can be seen as
// the module sees it before a host hands it over.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qenhost {

// A folder's path as the module is given it.
using PolicyPathFn = std::function<std::u16string(const std::string&)>;

// The exit codes of qenhost check.
enum CheckExit : int {
  kCheckFine = 0,      // the module would hold the policy, no warning
  kCheckNoRules = 1,   // the module would be left without rules
  kCheckUsage = 2,     // a wrong argument or a folder that cannot be listed (said on err)
  kCheckWarnings = 3,  // the module would hold the policy, with warnings
};

// args: "check", optionally "--json", and the folder; "check --help" prints the usage on out.
int RunPolicyCheck(const std::vector<std::string>& args, const PolicyPathFn& policyPath,
                   std::FILE* out, std::FILE* err = stderr);

}  // namespace qenhost
