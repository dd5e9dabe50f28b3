/*
 * Holds what the log reads, hands out sink ids and works out the log's folder. Setup fills in the
 * level, sink and names, and its call to GetLogDirectory also creates the folder on disk. GetValue
 * and SetValue share the settings map and hold configLock for their whole call.
 */
#include "common/LogConfig.h"

#include "platform/Files.h"

namespace corvalelib {

LogConfig::LogConfig() = default;
LogConfig::~LogConfig() = default;

int32_t LogConfig::Setup(int32_t newLevel, int32_t newProviderId, const char16_t* fileName,
                         const char16_t* newSectionName) {
  if (!fileName || !newSectionName) return 2;
  // The names below are plain strings that their getters read without a lock, so Setup has to
  // finish before other threads log.
  level = newLevel;
  providerId = newProviderId;
  logFileName = fileName;
  sectionName = newSectionName;
  logDirectory = GetLogDirectory();
  return 0;
}

std::u16string LogConfig::GetLogFilePath() const { return logDirectory + logFileName; }

int32_t LogConfig::RegisterProvider(const char16_t* name) {
  const std::u16string key = name ? name : u"";
  if (providerNames.count(key)) return -1;
  int32_t id;
  if (key == u"file") {
    id = 1;
  } else if (key == u"vsdebug") {
    id = 2;
  } else if (key == u"wnd") {
    id = 3;
  } else {
    // Only this branch moves the counter: registering "file" and then two other names gives 1, 4
    // and 5.
    id = nextProviderId++;
  }
  providerNames.emplace(key, id);
  return id;
}

int32_t LogConfig::GetValue(const char16_t* key, std::u16string* value) {
  Lock guard(configLock);
  auto it = settings.find(key ? key : u"");
  if (it == settings.end()) return -1;
  *value = it->second;
  return 0;
}

void LogConfig::SetValue(const std::u16string& key, const std::u16string& value) {
  Lock guard(configLock);
  settings[key] = value;
}

std::u16string LogConfig::GetLogDirectory() {
  constexpr char16_t kSubfolder[] = u"\\config\\cvllog\\";
  char16_t buffer[platform::kMaxPath] = {};
  platform::GetSystemFolderPath(buffer);
  size_t length = std::char_traits<char16_t>::length(buffer);
  // Appended within the same 260 characters, cut if it does not fit.
  for (const char16_t* p = kSubfolder; *p && length + 1 < platform::kMaxPath; ++p)
    buffer[length++] = *p;
  // The loop stops at 259 at the latest, which leaves the last of the 260 elements for this
  // terminator.
  buffer[length] = 0;
  // Only the last level is made; an existing folder is fine.
  platform::CreateDirectory(buffer);
  return std::u16string(buffer, length);
}

}  // namespace corvalelib
