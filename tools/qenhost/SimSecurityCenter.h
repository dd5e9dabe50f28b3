// qenhost inventory on Linux: what the simulated Security Center and Windows Firewall hold,
// read from a file of machine lines (docs/qenhost.md) such as samples/security-center.txt:
//   object NAMESPACE CLASS NAME=VALUE...  an object; VALUE is "text", true, false, null or a
//                                         32-bit integer
//   missing NAMESPACE                     the namespace does not exist
//   firewall on|off                       Windows Firewall of the current profile
// and the other lines a scenario sets the machine with. "#" starts a comment.
#pragma once

#include <cstdio>
#include <string>

namespace qenhost {

// Sets the sim from the file; false, with the line that is wrong printed to err, if it cannot.
bool LoadSimSecurityCenter(const std::string& path, std::FILE* err);

}  // namespace qenhost
