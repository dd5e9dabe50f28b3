// qenhost check DIR: reads a policy folder with the module's own policy parsers, in the order
// in which rule loading reads it, and prints what they read and what they logged, so that a
// policy can be seen as the module sees it before a host hands it over.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qenhost {

// A folder's path as the module is given it.
using PolicyPathFn = std::function<std::u16string(const std::string&)>;

// args: "check" and the folder. The exit code: 0 when the module would hold the policy, 1 when
// it would be left without rules, 2 for a folder that cannot be listed or a missing argument.
int RunPolicyCheck(const std::vector<std::string>& args, const PolicyPathFn& policyPath,
                   std::FILE* out);

}  // namespace qenhost
