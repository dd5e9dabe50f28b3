// A module log for the commands that run parts of the module in-process (check, inventory):
// installed as the module's log while it lives, at the module's level, printing each line as
// "  [D] message".
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "common/log/CorvaleLog.h"

namespace qenhost {

class ModuleLogToOutput {
 public:
  // A line taken apart: its level tag ("[D]") and its message, both UTF-8.
  using LineFn = std::function<void(const std::string& level, const std::string& message)>;

  explicit ModuleLogToOutput(std::FILE* out);
  explicit ModuleLogToOutput(LineFn lineFn);
  ~ModuleLogToOutput();
  ModuleLogToOutput(const ModuleLogToOutput&) = delete;
  ModuleLogToOutput& operator=(const ModuleLogToOutput&) = delete;

 private:
  corvalelib::CommonConfig config;
  corvalelib::CommonLog log{&config};
};

}  // namespace qenhost
