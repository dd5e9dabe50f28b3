// The log configuration: what the log reads (level, current sink, file name and directory,
// settings) and the registry of sink names. The configuration watcher thread builds on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "common/Lock.h"
#include "platform/Types.h"

namespace corvalelib {

class LogConfig {
 public:
  LogConfig();
  virtual ~LogConfig();
  LogConfig(const LogConfig&) = delete;
  LogConfig& operator=(const LogConfig&) = delete;

  // Returns 2 and changes nothing when a name is null; the sink id is not validated.
  virtual int32_t Setup(int32_t level, int32_t providerId, const char16_t* fileName,
                        const char16_t* sectionName);

  std::u16string GetLogFilePath() const;
  // 1 for "file", 2 for "vsdebug", 3 for "wnd", the next free id from 4 for any other name;
  // -1 when the name is already registered. Names compare exactly.
  int32_t RegisterProvider(const char16_t* name);
  // 0 and the value when the key is set; -1 and the output untouched when not.
  int32_t GetValue(const char16_t* key, std::u16string* value);
  void SetValue(const std::u16string& key, const std::u16string& value);
  // The system directory's "\config\cvllog\" folder, created if its parent exists.
  static std::u16string GetLogDirectory();

  int32_t Level() const { return level.load(std::memory_order_relaxed); }
  int32_t ProviderId() const { return providerId.load(std::memory_order_relaxed); }
  const std::u16string& LogFileName() const { return logFileName; }
  const std::u16string& LogDirectory() const { return logDirectory; }
  const std::u16string& SectionName() const { return sectionName; }

 protected:
  // Written once by Setup at start-up, read by every log call without a lock.
  std::atomic<int32_t> level{-1};
  std::atomic<int32_t> providerId{-1};
  int32_t nextProviderId = 4;
  std::map<std::u16string, std::u16string> settings;  // under configLock
  std::u16string logFileName;
  std::u16string logDirectory;
  std::u16string sectionName;
  platform::SystemTime lastWriteTime{};  // of the configuration file, under configLock
  Mutex configLock;
  std::map<std::u16string, int32_t> providerNames;
};

class CommonConfig : public LogConfig {};

}  // namespace corvalelib
