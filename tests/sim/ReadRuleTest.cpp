// Rule loading: which entries are recognised, the order the files are parsed in, what a failed
// load leaves, the repair list, the violation state and the Security Center check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QEN.h"
#include "platform/Services.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "repair/SecurityCenterService.h"
#include "tests/support/sim/EngineFixture.h"

using Violation = CQENBase::Violation;

namespace {

// Two products, told apart in the tests by CRC: a policy names 1001 or 2002 as legal, and the list
// supplies the name and keywords for it.
const std::string kAvList =
    "[config]\ncount=2\n"
    "[av0]\ncrc=1001\nname=Sentinel Antivirus\nkeywordcount=1\nkeyword0=Sentinel\n"
    "[av1]\ncrc=2002\nname=Northwind\nkeywordcount=1\nkeyword0=Northwind\n";
// The same CRC as av1 above but another name and keyword, so a test can see which of the two lists
// was used.
const std::string kCustomList =
    "[config]\ncount=1\n[av0]\ncrc=2002\nname=Northwind 12\nkeywordcount=1\nkeyword0=NW\n";
const std::string kLatent =
    "[QEN]\nenable_service_repair=1\nservice_count=2\nservice0=RepA\nservice1=RepB\n";
// Left open at its end: Main appends more keys, and they must still fall under [group0].
const std::string kDetectionOn =
    "[group0]\ncvl_security_detect_enable=1\ncvl_qen_enable=1\ncvl_qen_scan_av_info=1\n";

// A main policy with detection on, legal products of those CRCs, the operation opr.
std::string Main(const std::string& legal, int opr = 1) {
  std::string text = kDetectionOn + "cvl_qen_opr=" + std::to_string(opr) + "\n";
  // With no legal product named, the policy loads even when no product list comes with it.
  if (legal.empty()) return text;
  text += "cvl_qen_legal_av_count=1\ncvl_qen_legal_av0=" + legal + "\n";
  return text;
}

using coretest::Utf8;

// Tests write policy files to the simulated drive, hand their paths to ReadRule in one call
// through Load, and then look at the policy, the log, the posted messages and the simulated
// services.
class ReadRuleTest : public EngineTest {
 protected:
  // ReadRule refuses to work before initialisation. The log is cleared after it, so that the lines
  // a test reads start with its own load.
  void SetUp() override {
    EngineTest::SetUp();
    Initialise();
    log->Clear();
  }

  // Writes a file of the simulated C: drive; its path for an entry.
  static std::u16string Write(const std::u16string& path, const std::string& bytes) {
    WriteBytes(path, bytes);
    return path;
  }
  // The entries keep the order of the paths, which several tests depend on. No paths means a count
  // of 0, which is how a test disables the module.
  void Load(const std::vector<std::u16string>& paths) {
    std::vector<RuleFileEntry> entries;
    for (const std::u16string& path : paths) entries.push_back(coretest::RuleEntry(path));
    engine->ReadRule(entries.data(), static_cast<uint32_t>(entries.size()));
  }
  // The standard set: main, latent and avlist in C:\policy.
  std::vector<std::u16string> StandardSet(const std::string& main = Main("1001")) {
    return {Write(u"C:\\policy\\nacpolicy.ini", main),
            Write(u"C:\\policy\\latentrule.ini", kLatent),
            Write(u"C:\\policy\\avlist.ini", kAvList)};
  }

  // The services a repair of the engine's list tries, in order.
  std::vector<std::u16string> RepairedServices() {
    // All three are set up as stopped before every repair, so that services started by an earlier
    // call can be started again and a service missing from the list shows by its absence.
    for (const char16_t* name : {u"RepA", u"RepB", u"RepC"}) {
      sim::Service stopped;
      sim::SetService(name, stopped);
    }
    // The sim's record of calls goes on growing, so only those made from here on belong to this
    // repair.
    const size_t before = sim::ServiceCalls().size();
    engine->repairList.RepairServices();
    std::vector<std::u16string> started;
    const std::vector<sim::ServiceCall> calls = sim::ServiceCalls();
    for (size_t i = before; i < calls.size(); ++i)
      if (calls[i].op == sim::Op::kStartService) started.push_back(calls[i].service);
    return started;
  }

  // A message that was not logged gives the number of messages. An index below Messages().size()
  // therefore means it was logged, and a missing one sorts after all that were.
  size_t IndexOf(const std::string& message) const {
    const std::vector<std::string> messages = Messages();
    return static_cast<size_t>(std::find(messages.begin(), messages.end(), message) -
                               messages.begin());
  }
  // The date is written when the Security Center check has been done, so its presence tells
  // whether a load got that far.
  bool CheckDateStored() const {
    return sim::GetRegistryValue(kCorvaleKey, CSecurityCenterService::kCheckDateValue).has_value();
  }
};

TEST_F(ReadRuleTest, NoEntriesDisableTheModule) {
  // A full load first, so that the empty one has a policy and a product list to take away.
  Load(StandardSet());
  ASSERT_EQ(1u, engine->Policy().policyLoaded);
  sim::ClearPostedMessages();
  log->Clear();
  Load({});
  const std::vector<sim::PostedMessage> posts = sim::PostedMessages();
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ(1327u, posts[0].message);
  EXPECT_EQ(0x06, posts[0].lParam);  // command 6, no data
  EXPECT_EQ(std::vector<std::string>{"[I] QENBase.cpp(CQENBase::OnReadRule):\tCorvale Disabled!"},
            Lines());
  EXPECT_EQ(0u, engine->Policy().policyLoaded);
  EXPECT_TRUE(engine->Policy().supportedAvList.empty());
  // The repair list of the last load stays, unused while there is no policy.
  EXPECT_EQ((std::vector<std::u16string>{u"RepA", u"RepB"}), RepairedServices());
}

// The log shows the name without the blanks around it but in the case it came in, though the
// comparison ignores case.
TEST_F(ReadRuleTest, NamesAreFoundInAnyCaseBetweenBlanks) {
  const std::u16string names[] = {u"NACPOLICY.INI", u" nacpolicy.ini ", u"\tNacPolicy.Ini  "};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(Utf8(name));
    log->Clear();
    Load({Write(u"C:\\policy\\" + name, Main("")), Write(u"C:\\policy\\AVLIST.INI", kAvList)});
    EXPECT_EQ(1u, engine->Policy().policyLoaded);
    // The expected name, trimmed here independently of the engine: "\tNacPolicy.Ini  " becomes
    // "NacPolicy.Ini".
    std::u16string trimmed = name;
    trimmed.erase(0, trimmed.find_first_not_of(u" \t"));
    trimmed.erase(trimmed.find_last_not_of(u" \t") + 1);
    EXPECT_EQ("[I] QENBase.cpp(CQENBase::OnReadRule):\tParse Main Policy Config:" + Utf8(trimmed),
              Lines().at(0));
    EXPECT_EQ("Parse Supported AvList Config:AVLIST.INI", Messages().at(1));
  }
}

TEST_F(ReadRuleTest, TheLastMainFileIsParsed) {
  // The two files differ only in the operation, 1 and then 2, so the value 2 below shows which was
  // parsed. Both are still logged, because that line is written as each entry is met and the
  // parsing waits until the end.
  Load({Write(u"C:\\a\\nacpolicy.ini", Main("", 1)), Write(u"C:\\b\\nacpolicy.ini", Main("", 2))});
  EXPECT_EQ(1u, engine->Policy().policyLoaded);
  EXPECT_EQ(2u, engine->Policy().cvl_qen_opr);
  const std::vector<std::string> messages = Messages();
  EXPECT_EQ(2,
            std::count(messages.begin(), messages.end(), "Parse Main Policy Config:nacpolicy.ini"));
}

// The lists are parsed as their entries come; the latent and main files after all entries.
TEST_F(ReadRuleTest, ListsAtOnceInArrayOrderThenTheMainPolicy) {
  const std::u16string main = Write(u"C:\\policy\\nacpolicy.ini", Main("2002"));
  const std::u16string latent = Write(u"C:\\policy\\latentrule.ini", kLatent);
  const std::u16string list = Write(u"C:\\policy\\avlist.ini", kAvList);
  const std::u16string custom = Write(u"C:\\policy\\customavlist.ini", kCustomList);
  // The custom list comes after the other list in the first order and before it in the second; the
  // main file comes ahead of at least one list in both.
  const std::vector<std::vector<std::u16string>> orders = {{main, latent, list, custom},
                                                           {custom, main, list, latent}};
  for (const auto& order : orders) {
    log->Clear();
    Load(order);
    ASSERT_EQ(1u, engine->Policy().policyLoaded);
    // The custom entry wins, whichever list comes first: its name and its keyword.
    EXPECT_EQ(u"Northwind 12", engine->Policy().legalAvNames);
    // "NW" is the custom list's keyword. "Northwind" does not contain it, so that text would match
    // only if the keyword of avlist.ini had been taken up as well.
    EXPECT_TRUE(engine->LegalKeywords().Matches(u"NW Endpoint"));
    EXPECT_FALSE(engine->LegalKeywords().Matches(u"Northwind"));
    // The products go once the matcher holds their keywords.
    EXPECT_TRUE(engine->Policy().supportedAvList.empty());
    EXPECT_TRUE(engine->Policy().supportedAvKeywordSet.empty());
    // The lists log their line as they are parsed. The latent file logs "Parse Latent Rules" when
    // its entry is met and "Loading Latent Rules" only when it is read, so its two lines show the
    // delay.
    const size_t listLine = IndexOf("Parse Supported AvList Config:avlist.ini");
    const size_t customLine = IndexOf("Parse Supported Custom AvList Config:customavlist.ini");
    const size_t latentRead = IndexOf("Loading Latent Rules");
    const size_t mainRead = IndexOf("Name:Removed Depict:Removed ScanEnable:1 StatEnable:0");
    EXPECT_EQ(order[0] == custom, customLine < listLine);
    // Also fails if either list was not logged, since a missing message counts as the last.
    EXPECT_LT(std::max(listLine, customLine), latentRead);
    EXPECT_LT(latentRead, mainRead);
    EXPECT_LT(IndexOf("Parse Latent Rules:C:\\policy\\latentrule.ini"), latentRead);
  }
}

TEST_F(ReadRuleTest, LatentRulesWithoutAMainPolicy) {
  // Gives the engine a policy and a repair list, so that the second load shows which of them a
  // missing main file takes away.
  Load(StandardSet());
  // Set by hand to a value that a successful load would clear; it must survive a failed one.
  engine->violationState = Violation::kNotEnabled;
  log->Clear();
  Load({Write(u"C:\\policy\\latentrule.ini", kLatent), Write(u"C:\\policy\\avlist.ini", kAvList)});
  EXPECT_EQ("[E] QENBase.cpp(CQENBase::OnReadRule):\tCan't Find Main Policy File!", Lines().back());
  EXPECT_EQ(Messages().size(), IndexOf("Loading Latent Rules"));  // never read
  EXPECT_EQ(0u, engine->Policy().policyLoaded);
  // Both products are still there because the matcher is built, and the list emptied, only when a
  // main policy is loaded.
  EXPECT_EQ(2u, engine->Policy().supportedAvList.size());  // the list stays as parsed
  EXPECT_EQ(Violation::kNotEnabled, engine->ViolationState());
  // These are the services of the first load: the latent file of the second was noted but not
  // read.
  EXPECT_EQ((std::vector<std::u16string>{u"RepA", u"RepB"}), RepairedServices());
}

TEST_F(ReadRuleTest, AMainPolicyWithoutLatentRulesRepairsNothing) {
  Load(StandardSet());
  ASSERT_EQ((std::vector<std::u16string>{u"RepA", u"RepB"}), RepairedServices());
  // Unlike a load without a main file, this one succeeds, so the absence of latent rules counts:
  // the repair setting returns to 0 and the earlier services are dropped.
  Load({Write(u"C:\\policy\\nacpolicy.ini", Main("1001")),
        Write(u"C:\\policy\\avlist.ini", kAvList)});
  EXPECT_EQ(1u, engine->Policy().policyLoaded);
  EXPECT_EQ(0u, engine->Policy().enable_service_repair);
  EXPECT_TRUE(RepairedServices().empty());
  // A later load with other services replaces the list.
  Write(u"C:\\policy\\latentrule.ini",
        "[QEN]\nenable_service_repair=1\nservice_count=1\nservice0=RepC\n");
  // The main file and the list are still on the simulated drive; only the latent file has new
  // contents.
  Load({u"C:\\policy\\nacpolicy.ini", u"C:\\policy\\latentrule.ini", u"C:\\policy\\avlist.ini"});
  EXPECT_EQ(std::vector<std::u16string>{u"RepC"}, RepairedServices());
}

// What is no policy file is logged and skipped, and the other entries are still handled.
TEST_F(ReadRuleTest, EntriesThatAreNoPolicyFile) {
  std::vector<std::u16string> paths = StandardSet();
  // The strangers are put before, between and after the real files, to show that skipping one does
  // not end the walk.
  paths.insert(paths.begin(), Write(u"C:\\policy\\notes.txt", "notes"));
  // Extensions beyond their room of 7 characters (the dot included) have no name, though the
  // trimmed names would match; 7 fit.
  paths.insert(paths.begin() + 2, u"C:\\other\\avlist.ini    ");
  paths.push_back(u"C:\\other\\nacpolicy.iniiii");
  paths.push_back(u"C:\\other\\nacpolicy.iniiiii");
  std::vector<RuleFileEntry> entries;
  for (const std::u16string& path : paths) entries.push_back(coretest::RuleEntry(path));
  RuleFileEntry unterminated;
  // A path with no NUL anywhere in its room. It is logged as "()", with neither a name nor a path.
  std::fill(std::begin(unterminated.path), std::end(unterminated.path), u'x');
  // Second in the array, right after notes.txt, which is why "()" is the second line expected
  // below.
  entries.insert(entries.begin() + 1, unterminated);
  engine->ReadRule(entries.data(), static_cast<uint32_t>(entries.size()));

  EXPECT_EQ(1u, engine->Policy().policyLoaded);
  const std::string unknown = "[D] QENBase.cpp(CQENBase::OnReadRule):\tUnknown Config file:";
  std::vector<std::string> skipped;
  // Keeps lines that begin with the prefix and cuts it off. The file name is logged before the
  // brackets and the whole path inside them, so an extension that is too long leaves nothing
  // before the bracket.
  for (const std::string& line : Lines())
    if (line.rfind(unknown, 0) == 0) skipped.push_back(line.substr(unknown.size()));
  EXPECT_EQ((std::vector<std::string>{"notes.txt(C:\\policy\\notes.txt)!Ignored!", "()!Ignored!",
                                      "(C:\\other\\avlist.ini    )!Ignored!",
                                      "nacpolicy.iniiii(C:\\other\\nacpolicy.iniiii)!Ignored!",
                                      "(C:\\other\\nacpolicy.iniiiii)!Ignored!"}),
            skipped);
}

TEST_F(ReadRuleTest, LegalProductsInNoList) {
  // A state to find unchanged after the failure.
  engine->violationState = Violation::kFirewallOff;
  // 9009 is in no list, so no keywords can be gathered for the legal product. The whole load then
  // counts as failed, although every file was found and parsed: no policy is loaded and the
  // Security Center is not checked.
  Load(StandardSet(Main("9009")));
  EXPECT_EQ(
      "[E] QENBase.cpp(CQENBase::OnReadRule):\t"
      "GenerateSupportedAvKeywordSet failed!Check rookgroup.ini and avlist.ini!",
      Lines().back());
  EXPECT_EQ(0u, engine->Policy().policyLoaded);
  EXPECT_EQ(0u, engine->Policy().avListLoaded);
  EXPECT_EQ(Violation::kFirewallOff, engine->ViolationState());
  EXPECT_FALSE(CheckDateStored());
}

TEST_F(ReadRuleTest, FailuresOfTheParsersAreLogged) {
  // None of these files exists. Each parser logs its own failure and the others still run; the
  // main policy's failure comes last because that file is parsed after all the entries.
  Load({u"C:\\none\\avlist.ini", u"C:\\none\\customavlist.ini", u"C:\\none\\nacpolicy.ini"});
  const std::vector<std::string> messages = Messages();
  const std::vector<std::string> want = {"Parse Supported AvList Config failed!errno=1392",
                                         "Parse Supported Custom AvList Config failed!errno=1392",
                                         "Parse Qen Policy failed!errno=1392"};
  for (const std::string& line : want) EXPECT_LT(IndexOf(line), messages.size()) << line;
  EXPECT_EQ("Parse Qen Policy failed!errno=1392", messages.back());
}

TEST_F(ReadRuleTest, NothingIsReadBeforeInitialisation) {
  Load(StandardSet());
  // The exit puts the module back into the state in which rules are refused.
  engine->NotifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
  sim::ClearPostedMessages();
  log->Clear();
  Load({Write(u"C:\\policy\\nacpolicy.ini", Main("", 2))});
  EXPECT_EQ(
      (std::vector<std::string>{
          "[E] QENBase.cpp(CQENBase::OnReadRule):\tUnInitialzed Or Module has already exited!"}),
      Lines());
  EXPECT_TRUE(sim::PostedMessages().empty());
  // The earlier policy is untouched: the operation is still 1, not the 2 of the refused file. No
  // disabling message is posted either.
  EXPECT_EQ(1u, engine->Policy().policyLoaded);
  EXPECT_EQ(1u, engine->Policy().cvl_qen_opr);
}

// A successful load clears the violation state and checks the Security Center service, once
// a day.
TEST_F(ReadRuleTest, SecurityCenterOnceADay) {
  // A violation left from before, which the successful load must clear.
  engine->violationState = Violation::kOutOfDate;
  Load(StandardSet());
  EXPECT_EQ(Violation::kNone, engine->ViolationState());
  EXPECT_TRUE(Logged("Try Repair Security Center Service!"));
  EXPECT_TRUE(CheckDateStored());

  sim::Service stopped;
  // Stopped on purpose: a second check on the same day would start it, so finding it still stopped
  // shows that none was made.
  sim::SetService(CSecurityCenterService::kServiceName, stopped);
  log->Clear();
  Load(StandardSet());
  EXPECT_FALSE(Logged("Try Repair Security Center Service!"));
  EXPECT_EQ(platform::kServiceStopped,
            sim::GetService(CSecurityCenterService::kServiceName)->currentState);

  // Moving the clock to the next day makes the stored date an old one. The same load then checks
  // again and starts the stopped service.
  platform::SystemTime tomorrow = sim::kStartTime;
  tomorrow.day += 1;
  sim::SetLocalTime(tomorrow);
  log->Clear();
  Load(StandardSet());
  EXPECT_TRUE(Logged("Try Repair Security Center Service!"));
  EXPECT_EQ(platform::kServiceRunning,
            sim::GetService(CSecurityCenterService::kServiceName)->currentState);
}

TEST_F(ReadRuleTest, NoSecurityCenterCheckWithoutDetectionOrStatistics) {
  // The module is enabled but neither detection nor statistics is, so the policy loads and the
  // check is left out. As no date is stored, the second load below is still free to make its check
  // on the same day.
  Load(StandardSet("[group0]\ncvl_qen_enable=1\n"));
  EXPECT_EQ(1u, engine->Policy().policyLoaded);
  EXPECT_FALSE(Logged("Try Repair Security Center Service!"));
  EXPECT_FALSE(CheckDateStored());
  // Statistics alone are enough.
  Load(StandardSet("[group0]\ncvl_tstat_enable=1\ncvl_tstat_av_info_stats_enable=1\n"));
  EXPECT_TRUE(CheckDateStored());
}

TEST_F(ReadRuleTest, ASecurityCenterThatCannotBeOpened) {
  // With the service gone, opening it fails with 1060. That costs the load nothing but the check:
  // the policy stays loaded.
  sim::RemoveService(CSecurityCenterService::kServiceName);
  Load(StandardSet());
  EXPECT_EQ(1u, engine->Policy().policyLoaded);
  EXPECT_EQ(
      "[E] QENBase.cpp(CQENBase::OnReadRule):\t"
      "Can't Open Security Center Service for repair!errno=1060",
      Lines().back());
  // No date is stored for a check that failed, so the day does not count as done and a later load
  // can try again.
  EXPECT_FALSE(CheckDateStored());
}

}  // namespace
