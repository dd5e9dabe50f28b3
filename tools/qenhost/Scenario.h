// A qenhost scenario: the steps of the session and, between them, lines that set the machine
// (docs/qenhost.md). The lines are read here on both platforms, so a scenario that is wrong
// is refused before anything runs; what a machine line does is the platform's (Machine.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Types.h"

namespace qenhost {

// A property of a Security Center object: null, a text (UTF-8), a boolean or a 32-bit integer.
using PropertyValue = std::variant<std::monostate, std::string, bool, int32_t>;
struct Property {
  std::string name;
  PropertyValue value;
};

struct ObjectLine {  // object NAMESPACE CLASS NAME=VALUE...
  std::string nameSpace;
  std::string className;
  std::vector<Property> properties;
};
struct NamespaceLine {  // missing|restore|clear NAMESPACE
  enum Kind { kMissing, kRestore, kClear } kind;
  std::string nameSpace;
};
struct FirewallLine {  // firewall on|off
  bool on;
};
struct ServiceLine {  // service NAME STATE [START-TYPE] [start=runs|fails:ERROR|pending]
  enum Outcome { kRuns, kFails, kStaysPending };
  std::string name;
  uint32_t state;      // platform::kServiceRunning ...
  uint32_t startType;  // platform::kServiceAutoStart ...
  Outcome outcome = kRuns;
  uint32_t startError = 0;
};
struct FailLine {  // fail OP ERROR [times N] [after N] [always], or heal
  std::string op;  // empty: every fault cleared
  uint32_t error = 0;
  uint32_t passing = 0;
  uint32_t times = 1;
  bool always = false;
};
struct ClockLine {  // clock YYYY-MM-DD [hh:mm[:ss]]
  platform::SystemTime time;
};
struct AdvanceLine {  // --advance DURATION, --day
  uint32_t milliseconds;
};
struct RegistryLine {  // registry NAME dword N | date YYYY-MM-DD [hh:mm[:ss]] | string "T" | none
  enum Kind { kDword, kDate, kString, kNone } kind = kNone;
  std::string name;
  uint32_t dword = 0;
  platform::SystemTime date{};
  std::string text;
};
struct UserKeyLine {  // userkey KEY: the user-key component refreshes its record now
  uint32_t key;
};
using MachineLine = std::variant<ObjectLine, NamespaceLine, FirewallLine, ServiceLine, FailLine,
                                 ClockLine, AdvanceLine, RegistryLine, UserKeyLine>;

// The words of a line: blanks separate them, except inside double quotes, which stay on the
// word; "#" outside quotes starts a comment.
std::vector<std::string> ScenarioWords(const std::string& line);

// A machine line from its words; none, with the reason, when it is not one.
std::optional<MachineLine> ParseMachineLine(const std::vector<std::string>& words,
                                            std::string* error);

// "90s", "15m", "1h", "2d" (a bare number is seconds); none when it is no duration or longer
// than the tick count can hold.
std::optional<uint32_t> ParseDuration(const std::string& text);

// Reads FILE into steps: the words of a line that starts with "--" are steps, any other line
// becomes "--machine" and the line; a relative folder of --policy or file of --scenario is
// taken from the file's own folder. False, with "FILE:LINE: reason", when the file cannot be
// read or a line is wrong.
bool ReadScenarioFile(const std::string& path, std::vector<std::string>* steps, std::string* error);

// The text of a local time as the trace shows it: "2024-01-01 08:00:00".
std::string ClockText(const platform::SystemTime& time);

}  // namespace qenhost
