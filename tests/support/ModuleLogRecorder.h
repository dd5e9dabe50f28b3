// A module log for tests that run on either build: installed as the module's log while the
// recorder lives, at the module's level (levels 0 to 4 written, 5 dropped), keeping each line
// in UTF-8 as "[D] ConfigParser.cpp(CQENPolicy::ParseFile):\tmessage" (the time, the source
// line and the thread left out, as they change from run to run).
#pragma once

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/log/CorvaleLog.h"
#include "common/text/TextConvert.h"

class ModuleLogRecorder {
 public:
  ModuleLogRecorder() {
    log.AddProvider(std::make_unique<Sink>(&lines), u"file");
    config.Setup(corvalelib::kLogDetail, corvalelib::kProviderFile, u"QEN.log", u"QEN");
    corvalelib::InstallModuleLog(&log);
  }
  ~ModuleLogRecorder() { corvalelib::InstallModuleLog(nullptr); }
  ModuleLogRecorder(const ModuleLogRecorder&) = delete;
  ModuleLogRecorder& operator=(const ModuleLogRecorder&) = delete;

  std::vector<std::string> Lines() const { return lines; }
  // The messages alone, after the prefix.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const std::string& line : lines) messages.push_back(line.substr(line.find(":\t") + 2));
    return messages;
  }
  void Clear() { lines.clear(); }

  // A line of the log as the recorder keeps it: the time, the source line and the thread left
  // out. Works on the log file's code-page-936 bytes too, whose prefix is ASCII.
  static std::string Stable(const std::string& line) {
    static const std::regex prefix("^[^\t]*\t(\\[.\\] [^:(]*):[0-9]+(\\([^)]*\\))\\{[0-9]+\\}:\t");
    return std::regex_replace(line, prefix, "$1$2:\t", std::regex_constants::format_first_only);
  }

 private:
  class Sink : public corvalelib::LogProviderBase {
   public:
    explicit Sink(std::vector<std::string>* lines) : lines(lines) {}
    int32_t Initialize(corvalelib::LogConfig* c) override {
      config = c;
      return 0;
    }
    int32_t Write(const char16_t* text, int32_t) override {
      lines->push_back(Stable(std::string(corvalelib::AsBytes(corvalelib::WideToUtf8(text)))));
      return 0;
    }
    void Close() override {}
    int32_t Open() override { return 0; }

   private:
    std::vector<std::string>* lines;
  };

  std::vector<std::string> lines;
  corvalelib::CommonConfig config;
  corvalelib::CommonLog log{&config};
};
