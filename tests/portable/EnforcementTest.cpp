// Enforcement reaches the host whatever the policy's texts: a prohibition whose text names many
// legal products, a long notification, and requests whose posts the host's thread did not take,
// which the next cycle makes again.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "QEN.h"
#include "common/DateValue.h"
#include "common/text/TextConvert.h"
#include "platform/Thread.h"
#include "tests/support/ScenarioFixture.h"

using namespace scenario;

namespace {

const std::string kTextNotInstalled =
    "在您的计算机上未检测到任何支持的防病毒软件!请安装指定的防病毒软件并启用自动防护,"
    "支持的防病毒软件列表:";
const std::string kReasonNotInstalled = "未安装指定防病毒软件";
constexpr size_t kMaxTextChars = 2042;  // the longest text whose block the channel takes
constexpr uint32_t kUtf8 = 65001;

// A supported list of `count` products with names of 33 characters, and the policy keys that
// make them all legal.
struct LegalProducts {
  explicit LegalProducts(int count) {
    list = "[config]\r\ncount=" + std::to_string(count) + "\r\n";
    keys["cvl_qen_legal_av_count"] = std::to_string(count);
    for (int i = 0; i < count; ++i) {
      char name[48];
      std::snprintf(name, sizeof(name), "Northwind Endpoint Protection %03d", i);
      const std::string crc = std::to_string(3000 + i);
      list += "[av" + std::to_string(i) + "]\r\ncrc=" + crc + "\r\nname=" + name +
              "\r\nkeywordcount=1\r\nkeyword0=Northwind" + std::to_string(i) + "\r\n";
      keys["cvl_qen_legal_av" + std::to_string(i)] = crc;
      names += (i > 0 ? " " : "") + std::string(name);
    }
  }
  std::string list;
  std::map<std::string, std::string> keys;
  std::string names;  // as the violation text ends
};

class EnforcementTest : public ScenarioTest {
 protected:
  void StartWith(ScenarioTest::Keys keys, const std::string& avList) {
    Load();
    ReadRule({{"nacpolicy.ini", MainPolicy(keys)},
              {"latentrule.ini", "[QEN]\r\nenable_service_repair=0\r\n"},
              {"avlist.ini", avList}});
  }
  static std::u16string Wide(const std::string& utf8) {
    return corvalelib::CodePageToWide(kUtf8, utf8);
  }
  // The UTF-16 length of a request's UTF-8 text.
  static size_t Chars(const std::string& text) { return Wide(text).size(); }
  // The first `chars` UTF-16 characters of a UTF-8 text.
  static std::string Head(const std::string& text, size_t chars) {
    return Utf8(Wide(text).substr(0, chars));
  }
  // Whether a request beginning so is among them.
  static const std::string* Find(const std::vector<std::string>& requests,
                                 const std::string& prefix) {
    for (const std::string& r : requests)
      if (r.starts_with(prefix)) return &r;
    return nullptr;
  }
};

TEST_F(EnforcementTest, TheProhibitionReachesTheHostWhateverTheNumberOfLegalProducts) {
  for (int count : {10, 55, 60, 200}) {
    SCOPED_TRACE(count);
    const LegalProducts legal(count);
    ScenarioTest::Keys keys = legal.keys;
    keys["cvl_qen_client_prompt_enable"] = "1";
    StartWith(keys, legal.list);
    const std::string reason = kTextNotInstalled + legal.names;
    const std::string whole = kCheckName + "[" + reason + "]";
    // Past the block's limit the reason is cut, the brackets kept.
    const std::string posted =
        Chars(whole) <= kMaxTextChars
            ? whole
            : kCheckName + "[" + Head(reason, kMaxTextChars - Chars(kCheckName) - 2) + "]";
    const std::string cutLine = "Prohibition: the text of " + std::to_string(Chars(whole)) +
                                " characters is cut to " + std::to_string(kMaxTextChars);

    for (int cycle = 1; cycle <= 2; ++cycle) {
      SCOPED_TRACE(cycle);
      const std::vector<std::string> requests = Cycle();
      const std::string* prohibition = Find(requests, "1327/2 ");
      ASSERT_NE(nullptr, prohibition);
      EXPECT_EQ("1327/2 " + posted, *prohibition);
      // Logged once, not in every cycle.
      EXPECT_EQ(cycle == 1 && posted != whole, Logged(cutLine));
      if (cycle == 1) {
        const std::string* dialog = Find(requests, "1328/0 title=安全检测提示&content=");
        ASSERT_NE(nullptr, dialog);
        EXPECT_LE(Chars(*dialog) - 7, kMaxTextChars);
        EXPECT_TRUE(dialog->ends_with("&url=&")) << dialog->substr(dialog->size() - 40);
        EXPECT_NE(nullptr, Find(requests, Report(kReasonNotInstalled, 1)));
      }
    }
  }
}

TEST_F(EnforcementTest, ANotificationOf3000CharactersIsShownCut) {
  std::string content;
  while (content.size() < 3000) content += "Please turn on protection ";
  content.resize(3000);
  StartWith({{"cvl_qen_client_prompt_enable", "1"},
             {"cvl_qen_change_content", "1"},
             {"cvl_qen_content_text", content}},
            kAvList);
  const std::vector<std::string> requests = Cycle();
  const std::string* dialog = Find(requests, "1328/0 ");
  ASSERT_NE(nullptr, dialog);
  // The holder keeps 998 characters; letters stay and spaces escape alike on both seams.
  std::string escaped;
  for (char c : content.substr(0, 998))
    escaped += c == ' ' ? std::string("%20") : std::string(1, c);
  EXPECT_EQ("1328/0 title=安全检测提示&content=" + escaped + "&url=&", *dialog);
  EXPECT_TRUE(Logged("ShowClientDlg: the fields of 3006 characters are cut to 1004"));
}

TEST_F(EnforcementTest, RequestsThatAnEndedThreadDidNotTakeAreMadeAgain) {
  Start({{"cvl_qen_client_prompt_enable", "1"},
         {"cvl_qen_run_remote_app", "1"},
         {"cvl_qen_remote_app_path", "c:\\fix\\repair.exe"}});
  uint32_t ended = 0;
  std::thread([&] {
    host::StartQueue();
    ended = platform::GetCurrentThreadId();
  }).join();
  const uint32_t self = platform::GetCurrentThreadId();
  const std::vector<std::string> fullSet = {
      Report(kReasonNotInstalled, 11), "1328/0 title=安全检测提示&content=",
      Report(kReasonNotInstalled, 12), "1329/0 addr=c:\\fix\\repair.exe&privilege=service",
      "1327/2 " + kCheckName + "[",    Report(kReasonNotInstalled, 1)};

  Module().Api().setReciveThreadId(ended);
  EXPECT_TRUE(Cycle().empty());
  // Each refusal is logged, and no block of them waits under its number.
  size_t refused = 0;
  for (const std::string& message : LoggedMessages()) {
    const std::string head = "Post message refused : id = ";
    if (!message.starts_with(head)) continue;
    ++refused;
    const size_t at = message.find("msgid = ") + 8;
    const uint32_t number = static_cast<uint32_t>(std::stoul(message.substr(at)));
    // ERROR_INVALID_THREAD_ID on Windows and the sim, ERROR_INVALID_PARAMETER on Wine.
    const std::string tail = ", tid = " + std::to_string(ended) + ", errno = ";
    const size_t errorAt = message.find(tail);
    ASSERT_NE(std::string::npos, errorAt) << message;
    const std::string error = message.substr(errorAt + tail.size());
    EXPECT_TRUE(error == "1444" || error == "87") << message;
    EXPECT_EQ(-1, Module().Api().getModuleData(number, nullptr, 0, nullptr)) << message;
  }
  EXPECT_EQ(fullSet.size(), refused);
  EXPECT_FALSE(Logged("Violation State Changed!"));

  // The right thread: the whole set again, then only the prohibition.
  Module().Api().setReciveThreadId(self);
  std::vector<std::string> requests = Cycle();
  ASSERT_EQ(fullSet.size(), requests.size());
  for (size_t i = 0; i < fullSet.size(); ++i)
    EXPECT_TRUE(requests[i].starts_with(fullSet[i])) << requests[i];
  EXPECT_TRUE(Logged("Violation State Changed!"));
  requests = Cycle();
  ASSERT_EQ(1u, requests.size());
  EXPECT_TRUE(requests[0].starts_with(fullSet[4])) << requests[0];
}

TEST_F(EnforcementTest, ADailyReportThatAnEndedThreadDidNotTakeIsSentAgain) {
  if (corvalelib::DateValue::Now().GetHour() == 0) GTEST_SKIP() << "no report in the first hour";
  Start({{"cvl_tstat_av_info_stats_enable", "1"}});
  AddProduct(u"Northwind Endpoint Protection", kStateActive);
  uint32_t ended = 0;
  std::thread([&] {
    host::StartQueue();
    ended = platform::GetCurrentThreadId();
  }).join();
  Module().Api().setReciveThreadId(ended);
  for (int cycle = 1; cycle <= 6; ++cycle) EXPECT_TRUE(Cycle().empty()) << cycle;
  EXPECT_TRUE(Logged("Report 105 Bytes AVStatus To Sever,Status=3!"));
  uint32_t type = 0;
  EXPECT_FALSE(GetValue(u"QenReportDate", &type).has_value());

  // Handed the right thread, the module counts its delay again and then reports.
  Module().Api().setReciveThreadId(platform::GetCurrentThreadId());
  for (int cycle = 1; cycle <= 6; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::vector<std::string> requests = Cycle();
    EXPECT_EQ(cycle == 6, Find(requests, "1325/5 <record>") != nullptr);
  }
  ExpectReportedToday();
}

}  // namespace
