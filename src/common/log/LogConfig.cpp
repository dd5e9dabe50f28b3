#include "common/log/LogConfig.h"

#include <vector>

#include "common/ini/IniDocument.h"
#include "common/text/TextConvert.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace corvalelib {

namespace {

bool SameTime(const platform::SystemTime& a, const platform::SystemTime& b) {
  return a.year == b.year && a.month == b.month && a.dayOfWeek == b.dayOfWeek && a.day == b.day &&
         a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
         a.milliseconds == b.milliseconds;
}

std::u16string Setting(AnsiStringView text) {
  std::u16string wide = AnsiToWide(text);
  if (wide.size() > LogConfig::kSettingChars) wide.resize(LogConfig::kSettingChars);
  return wide;
}

}  // namespace

LogConfig::LogConfig() = default;
// The watcher reads this class's members: it ends before they go.
LogConfig::~LogConfig() { StopAndJoin(); }
CommonConfig::~CommonConfig() { StopAndJoin(); }

int32_t LogConfig::Setup(int32_t newLevel, int32_t newProviderId, const char16_t* fileName,
                         const char16_t* newSectionName) {
  if (!fileName || !newSectionName) return 2;
  level = newLevel;
  providerId = newProviderId;
  logFileName = fileName;
  sectionName = newSectionName;
  logDirectory = GetLogDirectory();
  return 0;
}

// The watcher's body is in CorvaleLog.cpp, whose name its line shows.

int32_t LogConfig::CheckConfig() {
  Lock guard(configLock);
  platform::FileAttributeData attributes;
  if (!platform::GetFileAttributesEx(kConfigFilePath, &attributes)) return 0;
  platform::SystemTime written;
  if (!platform::FileTimeToSystemTime(attributes.lastWriteTime, &written)) return 0;
  // Starts at all zeros, so that the first poll that finds the file loads it.
  if (SameTime(written, lastWriteTime)) return 0;
  lastWriteTime = written;
  LoadConfig();
  return 1;
}

int32_t CommonConfig::LoadConfig() {
  IniDocument file;
  file.LoadFile(kConfigFilePath);
  const AnsiString section = WideToAnsi(sectionName.c_str());
  // Folded to lower case by the reader, as its lookups fold them.
  const std::vector<AnsiString> keys = file.GetKeyNames(section);
  settings.clear();
  for (const AnsiString& key : keys)
    settings[Setting(key)] = Setting(file.GetString(section, key, ""));
  return file.Clear();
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
  buffer[length] = 0;
  // Only the last level is made; an existing folder is fine.
  platform::CreateDirectory(buffer);
  return std::u16string(buffer, length);
}

}  // namespace corvalelib
