#include "tools/qenhost/PrintingLog.h"

#include <memory>
#include <string_view>

#include "tools/qenhost/HostSession.h"

namespace qenhost {

namespace {

class PrintingSink : public corvalelib::LogProviderBase {
 public:
  explicit PrintingSink(std::FILE* out) : out(out) {}
  int32_t Initialize(corvalelib::LogConfig* c) override {
    config = c;
    return 0;
  }
  int32_t Write(const char16_t* text, int32_t) override {
    // The prefix: "MMDD-hh:mm:ss\t[D] File.cpp:line(Function){thread}:\t".
    const std::u16string_view line(text);
    const size_t tag = line.find(u"\t[");
    const size_t message = line.find(u"}:\t");
    if (tag == std::u16string_view::npos || message == std::u16string_view::npos) {
      std::fprintf(out, "  %s\n", ToUtf8(line).c_str());
    } else {
      std::fprintf(out, "  %s %s\n", ToUtf8(line.substr(tag + 1, 3)).c_str(),
                   ToUtf8(line.substr(message + 3)).c_str());
    }
    return 0;
  }
  void Close() override {}
  int32_t Open() override { return 0; }

 private:
  std::FILE* out;
};

}  // namespace

ModuleLogToOutput::ModuleLogToOutput(std::FILE* out) {
  log.AddProvider(std::make_unique<PrintingSink>(out), u"file");
  config.Setup(corvalelib::kLogDetail, corvalelib::kProviderFile, u"QEN.log", u"QEN");
  corvalelib::InstallModuleLog(&log);
}

ModuleLogToOutput::~ModuleLogToOutput() { corvalelib::InstallModuleLog(nullptr); }

}  // namespace qenhost
