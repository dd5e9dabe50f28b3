#include "tools/qenhost/SimSecurityCenter.h"

#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "tools/qenhost/Machine.h"
#include "tools/qenhost/Scenario.h"

namespace qenhost {

bool LoadSimSecurityCenter(const std::string& path, std::FILE* err) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(err, "qenhost: cannot read %s\n", path.c_str());
    return false;
  }
  // The sim's state outlives the machine that set it, but for the user-key record, which the
  // product query does not read.
  const std::unique_ptr<Machine> machine = MakeMachine();
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::vector<std::string> words = ScenarioWords(line);
    if (words.empty()) continue;
    std::string reason;
    const std::optional<MachineLine> parsed = ParseMachineLine(words, &reason);
    if (parsed && (reason = machine->Refuse(*parsed)).empty()) reason = machine->Apply(*parsed);
    if (!reason.empty()) {
      std::fprintf(err, "qenhost: %s:%d: cannot read \"%s\": %s\n", path.c_str(), number,
                   line.c_str(), reason.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace qenhost
