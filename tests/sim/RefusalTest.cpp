// Every refusal a host can cause through the exports: each is logged at level E, each of its E
// lines once, and the block that waits for the host stays fetchable with its length.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QEN.h"
#include "module/HostProtocol.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/ModuleLogRecorder.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

const std::string kAvList =
    "[config]\ncount=1\n[av0]\ncrc=1001\nname=Sentinel Antivirus\nkeywordcount=1\n"
    "keyword0=Sentinel\n";
const std::string kMain =
    "[group0]\ncvl_security_detect_enable=1\ncvl_qen_enable=1\ncvl_qen_scan_av_info=1\n"
    "cvl_qen_opr=1\ncvl_qen_legal_av_count=1\ncvl_qen_legal_av0=1001\n";

class RefusalTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    sim::CreateMessageQueue();
    log.emplace();  // after the image, which installs a log of its own
    SetReciveThreadID(platform::GetCurrentThreadId());
    NotifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 7, 0);
  }
  void TearDown() override {
    log.reset();
    ImageTest::TearDown();
  }

  // Writes a file of the simulated C: drive; its path for an entry.
  static std::u16string Write(const std::u16string& path, const std::string& bytes) {
    WriteBytes(path, bytes);
    return path;
  }
  static void Load(std::vector<RuleFileEntry> entries) {
    ReadRule(entries.data(), static_cast<uint32_t>(entries.size()));
  }

  // The messages of the E lines logged since the last Clear.
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const std::string& line : log->Lines())
      if (line.rfind("[E] ", 0) == 0) errors.push_back(line.substr(line.find(":\t") + 2));
    return errors;
  }

  std::optional<ModuleLogRecorder> log;
};

TEST_F(RefusalTest, EachIsLoggedOnceAtLevelEAndKeepsTheWaitingBlock) {
  const std::u16string avList = Write(u"C:\\policy\\avlist.ini", kAvList);
  const std::u16string main = Write(u"C:\\policy\\nacpolicy.ini", kMain);
  RuleFileEntry unterminated;
  std::fill(std::begin(unterminated.path), std::end(unterminated.path), u'x');

  uint32_t number = 0;  // of the waiting block, set before each case
  struct Case {
    const char* name;
    std::function<void(uint32_t number)> call;
    // Each E line the refusal logs, by the start of its message, in order.
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"a number nothing waits under",
       [](uint32_t n) {
         char buffer[8];
         uint32_t length = 0;
         EXPECT_EQ(QEN_DATA_NOT_FOUND, GetModuleData(n + 1, buffer, sizeof buffer, &length));
       },
       {"msgid = {next} was not found!"}},
      {"the same through GetModuleDataFromFile",
       [](uint32_t n) {
         char buffer[8];
         uint32_t length = 0;
         EXPECT_EQ(QEN_DATA_NOT_FOUND,
                   GetModuleDataFromFile(n + 1, buffer, sizeof buffer, &length));
       },
       {"msgid = {next} was not found!"}},
      {"a buffer smaller than the block",
       [](uint32_t n) {
         char buffer[2];
         uint32_t length = 0;
         EXPECT_EQ(QEN_DATA_BUFFER_TOO_SMALL, GetModuleData(n, buffer, sizeof buffer, &length));
         EXPECT_EQ(3u, length);
       },
       {"msgid = {n} needs 3 bytes, the buffer has 2; the block stays"}},
      {"an unknown notification",
       [](uint32_t) { NotifyModule(1500, 1, 2); },
       {"notification 1500 is not known, ignored"}},
      {"1424 without its value",
       [](uint32_t) { NotifyModule(1424, 0, 0); },
       {"notification 1424 came without its value"}},
      {"1425 without its value",
       [](uint32_t) { NotifyModule(1425, 0, 5); },
       {"notification 1425 came without its value"}},
      {"release control neither on nor off",
       [](uint32_t) { NotifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 3, 0); },
       {"notification 1328 came with value 3, not 1 or 2, ignored"}},
      {"1329 neither on nor off",
       [](uint32_t) { NotifyModule(1329, 0, 0); },
       {"notification 1329 came with value 0, not 1 or 2, ignored"}},
      {"the violation text without a buffer",
       [](uint32_t) { NotifyModule(CORVALE_NOTIFY_GET_VIOLATE_INFO, 0, 64); },
       {"CORVALE_NOTIFY_GET_VIOLATE_INFO offer null buffer!"}},
      {"a module id beyond 16 bits",
       [](uint32_t) {
         NotifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 70000, 0);
         NotifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 7, 0);  // the host's own again
       },
       // The module's line, then the boundary's for the exception it raises.
       {"modid = 70000l is no valid!", "模块ID不符合通信规范 ["}},
      {"the version without a record",
       [](uint32_t) { GetModuleVersion(nullptr); },
       {"GetModuleVersion offer null buffer!"}},
      {"entries missing, count given",
       [](uint32_t) { ReadRule(nullptr, 3); },
       {"ReadRule offer null entries, count = 3!"}},
      {"an entry without its terminator",
       [&](uint32_t) {
         Load({unterminated, coretest::RuleEntry(avList), coretest::RuleEntry(main)});
       },
       {"Rule file entry 0 has no terminator!"}},
      {"an entry with a part beyond its room",
       [&](uint32_t) {
         Load({coretest::RuleEntry(u"C:\\policy\\avlist.ini    "), coretest::RuleEntry(main)});
       },
       {"Rule file path has a part too long:C:\\policy\\avlist.ini    !",
        "GenerateSupportedAvKeywordSet failed!"}},
      {"no main policy",
       [&](uint32_t) { Load({coretest::RuleEntry(avList)}); },
       {"Can't Find Main Policy File!"}},
      {"a main policy that is not there",
       [&](uint32_t) {
         Load({coretest::RuleEntry(avList), coretest::RuleEntry(u"C:\\gone\\nacpolicy.ini")});
       },
       {"Load C:\\gone\\nacpolicy.ini failed!", "Parse Qen Policy failed!errno="}},
      {"an antivirus list that is not there",
       [&](uint32_t) {
         Load({coretest::RuleEntry(u"C:\\gone\\avlist.ini"), coretest::RuleEntry(main)});
       },
       {"Load C:\\gone\\avlist.ini failed!",
        "Parse Supported AvList Config failed!errno=", "GenerateSupportedAvKeywordSet failed!"}},
      {"latent rules that are not there",
       [&](uint32_t) {
         Load({coretest::RuleEntry(avList), coretest::RuleEntry(u"C:\\gone\\latentrule.ini"),
               coretest::RuleEntry(main)});
       },
       {"Latent Rules file is broken!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, Image().App().Module().NotifyCorvale(kMessageReport, kCommandReport, "abc", 3));
    number = QEN_MessageNumber(sim::PostedMessages().back().wParam);
    log->Clear();
    c.call(number);

    std::vector<std::string> want;
    for (std::string line : c.errors) {
      for (const auto& [field, value] :
           {std::pair{std::string("{n}"), number}, std::pair{std::string("{next}"), number + 1}})
        if (const size_t at = line.find(field); at != std::string::npos)
          line.replace(at, field.size(), std::to_string(value));
      want.push_back(line);
    }
    const std::vector<std::string> errors = Errors();
    EXPECT_EQ(want.size(), errors.size()) << testing::PrintToString(errors);
    for (size_t i = 0; i < std::min(want.size(), errors.size()); ++i)
      EXPECT_EQ(0u, errors[i].rfind(want[i], 0)) << errors[i] << " is not " << want[i];

    // The block is still there, once, with its length.
    EXPECT_EQ(3, GetModuleData(number, nullptr, 0, nullptr));
    char buffer[8] = {};
    uint32_t length = 0;
    EXPECT_EQ(0, GetModuleData(number, buffer, sizeof buffer, &length));
    EXPECT_EQ(3u, length);
    EXPECT_EQ("abc", std::string(buffer, length));
    EXPECT_EQ(QEN_DATA_NOT_FOUND, GetModuleData(number, buffer, sizeof buffer, &length));
  }
}

}  // namespace
