/*
 * Drives one module through load, rule files and test steps, and collects what it posts and logs.
 * Start runs Load and then ReadRule; Cycle and Notify each make one call and return the requests
 * waiting after it. logMark holds the number of log lines before the current step, and
 * LoggedMessages, Logged and StepLines look only from there on. The registry and mapping helpers
 * work on state the module shares with the system, without going through its API.
 */
#include "tests/support/ScenarioFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "QEN.h"
#include "platform/Com.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/SharedMemory.h"
#include "platform/Types.h"
#include "tests/support/ModuleLogRecorder.h"

ScenarioTest::Keys ScenarioTest::BaseKeys() {
  return {{"cvl_tstat_enable", "1"},
          {"cvl_tstat_av_info_stats_enable", "0"},
          {"cvl_security_detect_enable", "1"},
          {"cvl_qen_enable", "1"},
          {"cvl_qen_scan_av_info", "1"},
          {"cvl_qen_scan_if_installed_and_started", "1"},
          {"cvl_qen_opr", "1"}};
}

void ScenarioTest::SetUp() {
  CoreTest::SetUp();
  // An assertion that fails in the base SetUp returns only from there, so this one has to check
  // and stop too.
  if (HasFatalFailure()) return;
  const int32_t hr = platform::CoInitialize();
  // S_FALSE counts as success: COM was already initialised on this thread.
  ASSERT_TRUE(hr == platform::kSOk || hr == platform::kSFalse) << hr;
  script.emplace();
  // No report date and no genuineness key from an earlier test.
  coretest::RemoveRegistryKey(kCorvaleKey);
}

void ScenarioTest::TearDown() {
  // What the module logged in the step that went wrong.
  if (HasFailure()) {
    const std::vector<std::string> lines = LogLines();
    for (size_t i = logMark; i < lines.size(); ++i) std::printf("  log: %s\n", lines[i].c_str());
  }
  // The module goes first: its destructor still sends the exit notification, with the scripted
  // classes, the policy folder and the machine in place.
  module.reset();
  script.reset();
  policy.reset();
  CoreTest::TearDown();
}

const std::string ScenarioTest::kAvList =
    "[config]\r\ncount=2\r\n"
    "[av0]\r\ncrc=1001\r\nname=Sentinel Antivirus\r\nkeywordcount=1\r\nkeyword0=Sentinel\r\n"
    "[av1]\r\ncrc=2002\r\nname=Northwind Endpoint Protection\r\nkeywordcount=1\r\n"
    "keyword0=Northwind\r\n";

std::string ScenarioTest::MainPolicy(const Keys& keys) {
  Keys all = BaseKeys();
  for (const auto& [key, value] : keys) {
    // Given cvl_qen_opr as "2", the base value "1" is replaced; given as "", the key is missing
    // from the file. The map sorts by key, so the order in which a test lists its keys doesn't
    // matter.
    if (value.empty())
      all.erase(key);
    else
      all[key] = value;
  }
  std::string main = "[group0]\r\n";
  for (const auto& [key, value] : all) main += key + "=" + value + "\r\n";
  return main;
}

void ScenarioTest::Start(const Keys& keys, const std::string& latentRules) {
  Load();
  ReadRule({{"nacpolicy.ini", MainPolicy(keys)},
            {"latentrule.ini", latentRules},
            {"avlist.ini", kAvList}});
}

void ScenarioTest::Load() {
  logMark = LogLines().size();  // the load's lines belong to the start (the report date)
  module.emplace();
  ASSERT_TRUE(module->Loaded()) << module->LoadError();
}

void ScenarioTest::ReadRule(const Files& files) {
  // A failed assertion in Load returns only from Load, so Start still gets here; this check ends
  // the step before the module is used.
  ASSERT_TRUE(module && module->Loaded());
  // A folder of its own for each load, so that a file left out is not there.
  policy.emplace();
  std::vector<RuleFileEntry> entries;
  for (const auto& [name, bytes] : files) {
    entries.push_back(coretest::RuleEntry(policy->Write(name, bytes)));
  }
  module->Api().readRule(entries.data(), static_cast<uint32_t>(entries.size()));
  module->TakeRequests();
  // logMark still stands where Load put it, so after Start these messages cover both the load and
  // the rule files; only then does the mark move past them. On a later ReadRule they begin at the
  // last step's mark.
  startMessages = LoggedMessages();
  logMark = LogLines().size();
}

void ScenarioTest::AddProduct(const std::u16string& name, int32_t state) {
  script->Add(sctest::kSecurityCenter2, u"AntiVirusProduct",
              {{u"displayName", name}, {u"productState", state}});
}

std::vector<std::string> ScenarioTest::Requests() {
  std::vector<std::string> out;
  for (const HostedRequest& r : module->TakeRequests()) {
    std::string text = std::to_string(r.message) + "/" + std::to_string(r.command);
    // The record is binary, so its bytes go to records, where a test can compare them with
    // RecordOf, and the text shows just a marker.
    if (r.message == QEN_MESSAGE_REPORT) {
      records.push_back(r.block);
      text += " <record>";
    } else if (!r.block.empty()) {
      text += " " + r.Text();
    }
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> ScenarioTest::Cycle() {
  // Marked before the call: with 12 lines in the log, the step's first line has index 12.
  logMark = LogLines().size();
  module->Api().testRule();
  return Requests();
}

std::vector<std::string> ScenarioTest::Notify(uint32_t id, uintptr_t a, uintptr_t b) {
  logMark = LogLines().size();
  module->Api().notifyModule(id, a, b);
  return Requests();
}

std::vector<std::string> ScenarioTest::LoggedMessages() const {
  std::vector<std::string> messages;
  const std::vector<std::string> lines = LogLines();
  for (size_t i = logMark; i < lines.size(); ++i) {
    // The prefix ends in the thread number's closing brace, a colon and a tab, and adding 3 skips
    // just these. A line without them is left out here, while StepLines keeps it.
    const size_t tab = lines[i].find("}:\t");
    if (tab != std::string::npos) messages.push_back(lines[i].substr(tab + 3));
  }
  return messages;
}

bool ScenarioTest::Logged(const std::string& message) const {
  const std::vector<std::string> messages = LoggedMessages();
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

bool ScenarioTest::LoggedAtStart(const std::string& message) const {
  return std::find(startMessages.begin(), startMessages.end(), message) != startMessages.end();
}

std::vector<std::string> ScenarioTest::StepLines() const {
  const std::vector<std::string> lines = LogLines();
  std::vector<std::string> step;
  for (size_t i = logMark; i < lines.size(); ++i)
    step.push_back(ModuleLogRecorder::Stable(lines[i]));
  return step;
}

void ScenarioTest::SetValue(const char16_t* name, uint32_t type, const void* data, uint32_t size) {
  platform::RegKeyHandle key = nullptr;
  ASSERT_EQ(platform::kErrorSuccess,
            platform::RegCreateKeyEx(platform::kHkeyLocalMachine, kCorvaleKey,
                                     platform::kKeyRead | platform::kKeyWrite, &key, nullptr)
                .Value());
  platform::UniqueRegKey owner(key);
  ASSERT_EQ(platform::kErrorSuccess, platform::RegSetValueEx(key, name, type, data, size).Value());
}

std::optional<std::vector<uint8_t>> ScenarioTest::GetValue(const char16_t* name, uint32_t* type) {
  platform::RegKeyHandle key = nullptr;
  if (platform::RegOpenKeyEx(platform::kHkeyLocalMachine, kCorvaleKey, platform::kKeyRead, &key)
          .Value() != platform::kErrorSuccess)
    return std::nullopt;
  platform::UniqueRegKey owner(key);
  // 64 bytes is the largest value read; a larger one fails the query and gives nullopt, as a
  // missing key or value does. On success size holds the bytes written, and the vector is cut to
  // it.
  std::vector<uint8_t> bytes(64);
  uint32_t size = static_cast<uint32_t>(bytes.size());
  if (platform::RegQueryValueEx(key, name, type, bytes.data(), &size).Value() !=
      platform::kErrorSuccess)
    return std::nullopt;
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> ScenarioTest::RecordOf(uint8_t status, const std::string& names) {
  std::vector<uint8_t> record(QEN_STATUS_RECORD_BYTES, 0);
  // The length 8 is given because the literal holds NULs, the first of which would end it after 5
  // characters. The status byte lands at offset 8 and the names from 9, so "AB" fills 9 and 10 and
  // the rest stays zero. The names can take up to QEN_STATUS_RECORD_BYTES - 9 bytes.
  const std::string head = std::string("602 \x01\0\0\0", 8) + char(status) + names;
  std::memcpy(record.data(), head.data(), head.size());
  return record;
}

std::string ScenarioTest::DayText(const corvalelib::DateValue& date) {
  char text[16];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", date.GetYear(), date.GetMonth(),
                date.GetDay());
  return text;
}

void ScenarioTest::ExpectReportedToday() const {
  uint32_t type = 0;
  const auto stored = GetValue(u"QenReportDate", &type);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(platform::kRegQword, type);
  ASSERT_EQ(8u, stored->size());
  double date = 0;
  // The registry type is a 64-bit integer, but the 8 bytes are those of a double, so they are
  // copied, not converted.
  std::memcpy(&date, stored->data(), sizeof(date));
  const corvalelib::DateValue today = corvalelib::DateValue::Now();
  EXPECT_TRUE(corvalelib::DateValue(date).IsSameDay(today));
  // Logged looks from logMark on, so the report has to come from the latest step.
  EXPECT_TRUE(Logged("Save last report date:" + DayText(today)));
}

void ScenarioTest::WriteUserKeyRecord(uint32_t first, uint32_t second, uint32_t third) {
  // Opening rather than creating makes the call fail unless the mapping already exists, so the
  // module has to be loaded first.
  platform::UniqueMapping mapping(platform::OpenFileMapping(u"NacLumoInformation"));
  ASSERT_TRUE(mapping) << "OpenFileMapping failed with " << platform::GetLastError();
  const uint32_t words[] = {first, second, third};
  platform::UniqueMappedView view(platform::MapViewOfFile(mapping.get(), sizeof(words)));
  ASSERT_TRUE(view) << "MapViewOfFile failed with " << platform::GetLastError();
  std::memcpy(view.get(), words, sizeof(words));
}
