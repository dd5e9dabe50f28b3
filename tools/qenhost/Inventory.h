// qenhost inventory [--raw] [--json] [KEYWORD...]: runs the module's security product query
// in-process on this machine and prints what it sees: the connections to Security Center,
// every antivirus product after merging both namespaces with the three results, and the
// firewall of each source with the verdict, with the lines the query logs. Keywords are the
// legal products' keywords (the supportedAvKeywordSet that qenhost check prints); without any,
// every named product counts.
//
// --raw adds what an administrator needs when detection fails, from the query itself: each
// COM call's HRESULT in the log's form (8 hex digits), each object as read (ProductState in hex
// with the bits the module reads), the firewall interface's answer step by step, and which
// keyword matched which product. --json prints all of it as one JSON document.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qenhost {

// A command-line argument as UTF-16 (its code page is the loader's business).
using ArgumentTextFn = std::function<std::u16string(const std::string&)>;

// args: "inventory", the options and the keywords. 0 once the inventory is printed
// (undetermined answers show as -1), 2 for an unknown option or when COM cannot be
// initialised on the thread (said on err).
int RunInventory(const std::vector<std::string>& args, const ArgumentTextFn& argumentText,
                 std::FILE* out, std::FILE* err = stderr);

}  // namespace qenhost
