// The reference host client's session: drives the seven exports through the steps of its
// command line, collects every data block by probe then fetch, and prints each message decoded.
// The exports come from the host seam (tools/host), and so do the messages of this thread's
// queue.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/host/Host.h"

namespace qenhost {

// A folder of the command line as the module sees it.
using PolicyPath = std::function<std::u16string(const std::string&)>;

// Runs the session; the process's exit code.
int RunSession(const host::ModuleApi& api, const PolicyPath& policyPath,
               const std::vector<std::string>& args, std::FILE* out);

std::string ToUtf8(std::u16string_view text);

// The regular files of a policy folder in the order the host hands them to ReadRule; false,
// with the reason printed, when the folder cannot be listed.
bool ListPolicyFolder(const std::string& folder, std::vector<std::filesystem::path>* files,
                      std::FILE* out);

}  // namespace qenhost
