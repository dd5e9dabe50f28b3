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
#include "tools/qenhost/Machine.h"

namespace qenhost {

// A folder of the command line as the module sees it.
using PolicyPath = std::function<std::u16string(const std::string&)>;

// The process's exit codes (qenhost check has its own, docs/qenhost.md).
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // a step failed, the module did not load
inline constexpr int kExitUsage = 2;   // a wrong command line or scenario, a missing file

// The tool's --help, and whether the command line asks for it.
const char* Usage();
bool WantsHelp(const std::vector<std::string>& args);

// Runs the session on the machine (the scenario's machine lines are set on it): the trace to
// out, what is wrong with the command line to err; the process's exit code.
int RunSession(const host::ModuleApi& api, const PolicyPath& policyPath,
               std::vector<std::string> args, Machine& machine, std::FILE* out, std::FILE* err);

std::string ToUtf8(std::u16string_view text);

// The regular files of a policy folder in the order the host hands them to ReadRule; false,
// with the reason printed, when the folder cannot be listed.
bool ListPolicyFolder(const std::string& folder, std::vector<std::filesystem::path>* files,
                      std::FILE* out);

}  // namespace qenhost
