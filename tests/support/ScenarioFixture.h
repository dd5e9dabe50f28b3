// The module's whole job as a host sees it: policy files written to a folder and handed over by
// ReadRule, a scripted Security Center and Windows Firewall, test cycles by TestRule, and the
// requests the module posts, each with its block. Natively the library image runs on the sim;
// under Wine QEN.dll runs on the real seam with the scripted classes behind real COM.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/DateValue.h"
#include "tests/support/CoreTest.h"
#include "tests/support/HostedModule.h"
#include "tests/support/PolicyFolder.h"
#include "tests/support/SecurityCenterScript.h"

// AntiVirusProduct's productState: real-time protection on, signatures out of date.
inline constexpr int32_t kStateActive = 0x1000;
inline constexpr int32_t kStateOutOfDate = 0x10;

class ScenarioTest : public CoreTest {
 protected:
  static constexpr char16_t kCorvaleKey[] = u"Software\\Quillon\\Corvale";
  // The main policy's keys that a scenario starts from: detection and the installed-and-started
  // check on, prohibition, no daily report, nothing else.
  using Keys = std::map<std::string, std::string>;
  static Keys BaseKeys();

  void SetUp() override;
  void TearDown() override;

  // Writes the policy (the base keys with `keys` over them; a value "" removes a key), the
  // latent rules and the supported list, loads the module and hands it the files. The requests
  // of the load are dropped.
  void Start(const Keys& keys = {},
             const std::string& latentRules = "[QEN]\r\nenable_service_repair=0\r\n");
  // What Start does in two steps: the module loaded and handed this thread, without a rule; then
  // the files (name, bytes) written to the policy folder and exactly they handed to ReadRule, in
  // order, the requests of the load dropped. ReadRule may come again, as a host's next policy.
  void Load();
  using Files = std::vector<std::pair<std::string, std::string>>;
  void ReadRule(const Files& files);
  // The files Start writes: the main policy (the base keys with `keys` over them) and the
  // supported list.
  static std::string MainPolicy(const Keys& keys = {});
  static const std::string kAvList;
  HostedModule& Module() { return *module; }
  sctest::SecurityCenterScript& Script() { return *script; }

  // An antivirus product in root\SecurityCenter2.
  void AddProduct(const std::u16string& name, int32_t state);

  // One TestRule; the requests it made, each "message/command text", a status record as
  // "1325/5 <record>". The log lines of the cycle are kept for Logged.
  std::vector<std::string> Cycle();
  // NotifyModule; the requests it made.
  std::vector<std::string> Notify(uint32_t id, uintptr_t a, uintptr_t b = 0);
  // The requests waiting, as Cycle shows them; the status records of them go to records.
  std::vector<std::string> Requests();
  // A log message (the text after the tab) of the last Cycle or Notify.
  bool Logged(const std::string& message) const;
  // The log messages of the last Cycle or Notify, in order.
  std::vector<std::string> LoggedMessages() const;
  // A log message of the last Start: the module's loading and the rule load.
  bool LoggedAtStart(const std::string& message) const;
  // The log lines of the last Cycle or Notify as "[E] QENBase.cpp(CQENBase::TestRule):\tmessage",
  // the time, the source line and the thread left out; bytes of the log file (code page 936).
  std::vector<std::string> StepLines() const;

  // Values below kCorvaleKey, through the seam.
  static void SetValue(const char16_t* name, uint32_t type, const void* data, uint32_t size);
  static std::optional<std::vector<uint8_t>> GetValue(const char16_t* name, uint32_t* type);

  // A status record as the module packs it: its status and the names' bytes.
  static std::vector<uint8_t> RecordOf(uint8_t status, const std::string& names);
  // The day as "Load/Save last report date:" lines show it.
  static std::string DayText(const corvalelib::DateValue& date);
  // The day is stored as reported, by the last Cycle: "QenReportDate", REG_QWORD, today.
  void ExpectReportedToday() const;

  // Writes the three words of the user-key record "NacLumoInformation", which the loaded module
  // mapped, as the user-key component does: through a view of its own.
  static void WriteUserKeyRecord(uint32_t first, uint32_t second, uint32_t third);

  std::vector<std::vector<uint8_t>> records;  // status records seen, in order

 private:
  std::optional<sctest::SecurityCenterScript> script;
  std::optional<PolicyFolder> policy;
  std::optional<HostedModule> module;
  size_t logMark = 0;
  std::vector<std::string> stepLines;
  std::vector<std::string> startMessages;
};

// The requests' texts as the module writes them.
namespace scenario {
using coretest::Utf8;
inline const std::string kCheckName = "防病毒软件检测";
inline const std::string kNoEnforcement = "1327/6";
inline std::string Report(const std::string& reason, int action) {
  return "1327/5 name=" + kCheckName + "&desc=" + reason +
         "&type=14&action=" + std::to_string(action) + "&";
}
inline std::string Prohibit(const std::string& text) {
  return "1327/2 " + kCheckName + "[" + text + "]";
}
}  // namespace scenario
