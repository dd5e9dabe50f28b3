// A module log for the commands that run parts of the module in-process (check, inventory):
// installed as the module's log while it lives, at the module's level, printing each line as
// "  [D] message".
#pragma once

#include <cstdio>

#include "common/log/CorvaleLog.h"

namespace qenhost {

class ModuleLogToOutput {
 public:
  explicit ModuleLogToOutput(std::FILE* out);
  ~ModuleLogToOutput();
  ModuleLogToOutput(const ModuleLogToOutput&) = delete;
  ModuleLogToOutput& operator=(const ModuleLogToOutput&) = delete;

 private:
  corvalelib::CommonConfig config;
  corvalelib::CommonLog log{&config};
};

}  // namespace qenhost
