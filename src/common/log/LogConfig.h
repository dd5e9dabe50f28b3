// The log configuration: what the log reads (level, current sink, file name and directory,
// settings) and the registry of sink names. It is a thread too: its watcher, when started,
// polls "c:\config.ini" and reloads the settings whenever the file's last-write time changes.
// Nothing in the module starts it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "common/Lock.h"
#include "common/Thread.h"
#include "platform/Types.h"

namespace corvalelib {

class LogConfig : public WinThread {
 public:
  static constexpr char16_t kConfigFilePath[] = u"c:\\config.ini";
  static constexpr uint32_t kPollIntervalMs = 2000;
  // A key or a value holds at most this many characters.
  static constexpr size_t kSettingChars = 1024;

  LogConfig();
  ~LogConfig() override;

  // The watcher: polls the configuration file every kPollIntervalMs until a stop is requested.
  int32_t ThreadStart() override;
  // Returns 2 and changes nothing when a name is null; the sink id is not validated.
  virtual int32_t Setup(int32_t level, int32_t providerId, const char16_t* fileName,
                        const char16_t* sectionName);
  // Reads the section's keys into the settings map; the caller holds configLock.
  virtual int32_t LoadConfig() = 0;
  // One poll: reloads when the file's last-write time differs from the last one loaded; 1 when
  // it did, 0 when the file is unchanged or cannot be read (the settings stay).
  virtual int32_t CheckConfig();

  std::u16string GetLogFilePath() const;
  // 1 for "file", 2 for "vsdebug", 3 for "wnd", the next free id from 4 for any other name;
  // -1 when the name is already registered. Names compare exactly.
  int32_t RegisterProvider(const char16_t* name);
  // 0 and the value when the key is set; -1 and the output untouched when not.
  int32_t GetValue(const char16_t* key, std::u16string* value);
  void SetValue(const std::u16string& key, const std::u16string& value);
  // The system directory's "\config\cvllog\" folder, created if its parent exists.
  static std::u16string GetLogDirectory();

  // The file sink found no usable archive password where it would have archived. It cannot log
  // inside its Write, under the log's lock: the log takes the report after the line.
  void ReportMissingArchivePassword() { archivePasswordMissing.store(true); }
  bool TakeMissingArchivePassword() {
    return archivePasswordMissing.load(std::memory_order_relaxed) &&
           archivePasswordMissing.exchange(false);
  }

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
  std::atomic<bool> archivePasswordMissing{false};
};

class CommonConfig : public LogConfig {
 public:
  // Stops the watcher before LoadConfig goes with this class.
  ~CommonConfig() override;
  int32_t LoadConfig() override;
};

}  // namespace corvalelib
