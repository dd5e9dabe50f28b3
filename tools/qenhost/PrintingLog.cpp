/*
 * Routes the module's log lines to a callback or a stdio stream while a ModuleLogToOutput object
 * lives. The constructor registers a sink, sets up the configuration and installs the log; the
 * sink then splits each line into level and message and passes both on as UTF-8.
 */
#include "tools/qenhost/PrintingLog.h"

#include <memory>
#include <string_view>
#include <utility>

#include "tools/qenhost/HostSession.h"

namespace qenhost {

namespace {

class PrintingSink : public corvalelib::LogProviderBase {
 public:
  explicit PrintingSink(ModuleLogToOutput::LineFn lineFn) : lineFn(std::move(lineFn)) {}
  int32_t Initialize(corvalelib::LogConfig* c) override {
    config = c;
    return 0;
  }
  int32_t Write(const char16_t* text, int32_t) override {
    // The prefix: "MMDD-hh:mm:ss\t[D] File.cpp:line(Function){thread}:\t".
    const std::u16string_view line(text);
    const size_t tag = line.find(u"\t[");
    const size_t message = line.find(u"}:\t");
    // A line without both marks is passed on whole with an empty level, so nothing is lost.
    if (tag == std::u16string_view::npos || message == std::u16string_view::npos) {
      lineFn("", ToUtf8(line));
    } else {
      // Skipping the tab leaves the three characters "[D]"; the message starts after the three
      // characters of "}:\t".
      lineFn(ToUtf8(line.substr(tag + 1, 3)), ToUtf8(line.substr(message + 3)));
    }
    return 0;
  }
  void Close() override {}
  int32_t Open() override { return 0; }

 private:
  ModuleLogToOutput::LineFn lineFn;
};

}  // namespace

ModuleLogToOutput::ModuleLogToOutput(std::FILE* out)
    : ModuleLogToOutput([out](const std::string& level, const std::string& message) {
        if (level.empty()) {
          std::fprintf(out, "  %s\n", message.c_str());
        } else {
          std::fprintf(out, "  %s %s\n", level.c_str(), message.c_str());
        }
      }) {}

ModuleLogToOutput::ModuleLogToOutput(LineFn lineFn) {
  log.AddProvider(std::make_unique<PrintingSink>(std::move(lineFn)), u"file");
  config.Setup(corvalelib::kLogDetail, corvalelib::kProviderFile, u"QEN.log", u"QEN");
  corvalelib::InstallModuleLog(&log);
}

// Uninstalls the log before its members are destroyed.
ModuleLogToOutput::~ModuleLogToOutput() { corvalelib::InstallModuleLog(nullptr); }

}  // namespace qenhost
