// The policy record filled from policy files, with the log lines each step writes.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/TextConvert.h"
#include "platform/LastError.h"
#include "platform/Types.h"
#include "policy/ConfigParser.h"
#include "tests/support/CoreTest.h"
#include "tests/support/ModuleLogRecorder.h"
#include "tests/support/PolicyFolder.h"

namespace {

// A last-error value that none of the parsers sets.
constexpr uint32_t kUntouched = 0x0BADF00D;

// Failures without a code of their own leave whatever reading the file left.
bool HasNoParserCode(uint32_t error) {
  return error != platform::kErrorInvalidParameter && error != platform::kErrorFileCorrupt &&
         error != platform::kErrorNotReady;
}

// A main policy with detection on, before the keys a case adds.
const std::string kDetectionOn =
    "[group0]\ncvl_security_detect_enable=1\ncvl_qen_enable=1\ncvl_qen_scan_av_info=1\n";

using coretest::Utf8;

// The fields of the main policy in one line, so that a case states them all at once.
std::string MainFields(const CQENPolicy& p) {
  // Values go out as stored, and the CRCs in their stored order, so a wrong value, a lost
  // duplicate or a changed order all show in one string comparison. An empty text or list leaves
  // nothing after its equals sign, as in "legal= prompt=0".
  std::ostringstream out;
  out << "loaded=" << p.policyLoaded << " scan=" << p.ScanEnable << " stat=" << p.StatEnable
      << " installed=" << p.cvl_qen_scan_if_installed_and_started
      << " uptodate=" << p.cvl_qen_scan_if_out_of_date
      << " firewall=" << p.cvl_qen_scan_if_fw_installed_and_started
      << " failed=" << p.cvl_qen_handle_failed_as_uninstalled << " legal=";
  for (size_t i = 0; i < p.legalAvCrcs.size(); ++i) out << (i ? "," : "") << p.legalAvCrcs[i];
  out << " prompt=" << p.cvl_qen_client_prompt_enable << " title=" << Utf8(p.titleText)
      << " content=" << Utf8(p.contentText) << " link=" << Utf8(p.webLinkUrl)
      << " app=" << Utf8(p.remoteAppPath) << " opr=" << p.cvl_qen_opr
      << " quarantine=" << p.cvl_qen_opr_quarantine_crc;
  return out.str();
}

std::string Services(const CQENPolicy& p) {
  // Gives for example "repair=1 [wscsvc|winmgmt]". The bar depends on the index, not on the text
  // so far, so an empty service name that was wrongly kept would still show, as "[a||b]".
  std::string out = "repair=" + std::to_string(p.enable_service_repair) + " [";
  for (size_t i = 0; i < p.repairServices.size(); ++i)
    out += (i ? "|" : "") + Utf8(p.repairServices[i]);
  return out + "]";
}

// CRC -> "name:keyword,keyword" of every stored product.
std::string Products(const CQENPolicy& p) {
  // Products come out in the container's own order, which the tests expect to be ascending by CRC
  // whatever order the list file had.
  std::string out;
  for (const auto& [crc, entry] : p.supportedAvList) {
    out += (out.empty() ? "" : " ") + std::to_string(crc) + "=" + Utf8(entry.Name) + ":";
    // Gathered apart from `out`, because the comma depends on whether this product already has
    // keyword text.
    std::string keywords;
    for (const std::u16string_view k : entry.Keywords)
      keywords += (keywords.empty() ? "" : ",") + Utf8(std::u16string(k));
    out += keywords;
  }
  return out;
}

std::string Keywords(const CQENPolicy& p) {
  // Shows the merged set without saying which product a keyword came from; a keyword shared by two
  // products appears once.
  std::string out;
  for (const std::u16string_view k : p.supportedAvKeywordSet)
    out += (out.empty() ? "" : ",") + Utf8(std::u16string(k));
  return out;
}

// An avlist.ini: count, then one "[avN]" section for each body.
std::string List(const std::vector<std::string>& sections) {
  // The count always equals the number of bodies, so tests that need another count, a gap or
  // another section order write their text by hand. Two bodies give count=2, [av0] and [av1]. Each
  // body must end in a newline, or the next section header would run into its last line.
  std::string out = "[config]\ncount=" + std::to_string(sections.size()) + "\n";
  for (size_t i = 0; i < sections.size(); ++i)
    out += "[av" + std::to_string(i) + "]\n" + sections[i];
  return out;
}

// Each test gets a fresh recorder, folder and policy, but within a test they are shared by all its
// parses. Log lines and products then pile up, so tests with several steps call log.Clear() and
// ClearSupportedAvList() between them; the main policy's fields are emptied by ParseFile itself.
class ConfigParserTest : public CoreTest {
 protected:
  // Parses a main policy written from the text, without latent rules.
  bool ParseMain(const std::string& text) {
    // The temporary path string lives until the whole call is over, so its c_str() stays valid
    // while the file is parsed. The null latent path makes "Latent Rules is not enabled!" the
    // first line logged.
    return policy.ParseFile(folder.Write("nacpolicy.ini", text).c_str(), nullptr);
  }
  // The tests pass `custom` as true together with customavlist.ini. It matters when a CRC is
  // already stored: a custom entry replaces the stored one, a standard entry is ignored.
  bool ParseList(const std::string& name, const std::string& text, bool custom) {
    return policy.ParseSupportedAVListFile(folder.Write(name, text).c_str(), custom);
  }
  // A policy record as ParseFile leaves it: loaded, with these legal CRCs.
  void Loaded(std::vector<uint32_t> legal) {
    // Sets the two fields directly, so a keyword set can be tested with CRCs that no file had to
    // supply. The product list is not touched.
    policy.policyLoaded = 1;
    policy.legalAvCrcs = std::move(legal);
  }
  void AddProduct(uint32_t crc, const std::u16string& name, SupportedAvKeywords keywords) {
    // The CRC is both the key and a field of the entry, and the two must agree. A product already
    // stored under it is replaced.
    policy.supportedAvList[crc] = SupportedAvEntry{crc, name, std::move(keywords)};
    // Without this flag GenerateSupportedAvKeywordSet answers "not ready" as soon as the policy
    // names a legal product.
    policy.avListLoaded = 1;
  }

  ModuleLogRecorder log;
  PolicyFolder folder;
  CQENPolicy policy;
};

// Runs the whole sequence on the fixture files: both product lists, then the main and latent
// policy, then the keyword set made from the two halves. The recorded lines follow this order, so
// the steps can't be swapped without changing the expected log.
TEST_F(ConfigParserTest, FullPolicySetLogsEveryStep) {
  for (const char* list : {"avlist.ini", "customavlist.ini"}) {
    const std::u16string path = PolicyFolder::DataPath(std::string("policy/full/") + list);
    // The first letter tells the lists apart: "customavlist.ini" starts with 'c' and is read as
    // the custom list, "avlist.ini" as the standard one.
    EXPECT_TRUE(policy.ParseSupportedAVListFile(path.c_str(), list[0] == 'c')) << list;
  }
  const std::u16string main = PolicyFolder::DataPath("policy/full/nacpolicy.ini");
  const std::u16string latent = PolicyFolder::DataPath("policy/full/latentrule.ini");
  ASSERT_TRUE(policy.ParseFile(main.c_str(), latent.c_str()));
  EXPECT_TRUE(policy.GenerateSupportedAvKeywordSet());

  // The log is compared line for line, with level, source file and function, so a change to any
  // message, its level or its place needs the same change in full.log.
  std::ifstream golden(QEN_TEST_DATA_DIR "/policy/full.log");
  ASSERT_TRUE(golden.is_open());
  std::vector<std::string> want;
  for (std::string line; std::getline(golden, line);) want.push_back(line);
  EXPECT_EQ(want, log.Lines());

  EXPECT_EQ(
      "loaded=1 scan=1 stat=1 installed=1 uptodate=1 firewall=0 failed=2 legal=1001,2002,9009 "
      "prompt=1 title=Antivirus check content=Please start your antivirus program. "
      "link=http://gateway.example/help app=C:\\Program Files\\Remedy\\remedy.exe opr=2 "
      "quarantine=305419896",
      MainFields(policy));
  EXPECT_EQ("repair=1 [wscsvc|winmgmt]", Services(policy));
  // CRC 9009 is among the legal ones but in neither list, so only two products are stored.
  EXPECT_EQ(
      "1001=Sentinel Antivirus:sentinel,sentinel antivirus "
      "2002=Northwind Endpoint Protection 12:northwind,nw endpoint",
      Products(policy));
  EXPECT_EQ(1u, policy.avListLoaded);
  // The names are joined by single spaces, and a CRC without a product adds an empty name:
  // "Sentinel Antivirus", a space, "Northwind Endpoint Protection 12", a space, then nothing for
  // 9009. That is where the space at the end comes from.
  EXPECT_EQ(u"Sentinel Antivirus Northwind Endpoint Protection 12 ", policy.legalAvNames);
  // The set is ordered by keyword, not by product, so the keywords of 2002 come before those of
  // 1001.
  EXPECT_EQ("northwind,nw endpoint,sentinel,sentinel antivirus", Keywords(policy));
}

TEST_F(ConfigParserTest, MainPolicyKeysAreReadOnlyWhenTheirConditionHolds) {
  struct Case {
    const char* name;
    std::string text;
    const char* fields;
  };
  // Detection needs all three keys of kDetectionOn; the first case lacks
  // cvl_security_detect_enable and so gets scan=0. ScanEnable is reduced to 1 even when the file
  // says 3, whereas the check flags keep the 2 and 7 they were given. In the last case the count
  // of 5 covers numbers 0 to 4: 30 is taken, 1 is missing, 10 is taken, "abc" is refused, 30 is
  // taken again, and number 5 lies beyond, which leaves 30,10,30.
  const Case cases[] = {
      {"detection off: no later key is read, the report may still be on",
       "[group0]\ncvl_tstat_enable=1\ncvl_tstat_av_info_stats_enable=1\ncvl_qen_enable=1\n"
       "cvl_qen_scan_av_info=1\ncvl_qen_scan_if_installed_and_started=1\n"
       "cvl_qen_legal_av_count=1\ncvl_qen_legal_av0=5\ncvl_qen_client_prompt_enable=1\n"
       "cvl_qen_opr=2\ncvl_qen_opr_quarantine_crc=9\n",
       "loaded=1 scan=0 stat=1 installed=0 uptodate=0 firewall=0 failed=0 legal= prompt=0 title= "
       "content= link= app= opr=0 quarantine=0"},
      {"the report needs both of its keys",
       kDetectionOn + "cvl_tstat_enable=0\ncvl_tstat_av_info_stats_enable=1\n",
       "loaded=1 scan=1 stat=0 installed=0 uptodate=0 firewall=0 failed=0 legal= prompt=0 title= "
       "content= link= app= opr=0 quarantine=0"},
      {"keys and section in capitals, check flags stored as written",
       "[GROUP0]\nCVL_SECURITY_DETECT_ENABLE=1\nCvl_Qen_Enable=1\nCVL_QEN_SCAN_AV_INFO=3\n"
       "CVL_TSTAT_ENABLE=1\nCVL_TSTAT_AV_INFO_STATS_ENABLE=1\n"
       "CVL_QEN_SCAN_IF_INSTALLED_AND_STARTED=2\nCVL_QEN_SCAN_IF_OUT_OF_DATE=1\n"
       "CVL_QEN_SCAN_IF_FW_INSTALLED_AND_STARTED=7\nCVL_QEN_HANDLE_FAILED_AS_UNINSTALLED=1\n"
       "CVL_QEN_LEGAL_AV_COUNT=1\nCVL_QEN_LEGAL_AV0=77\nCVL_QEN_OPR=1\n",
       "loaded=1 scan=1 stat=1 installed=2 uptodate=1 firewall=7 failed=1 legal=77 prompt=0 "
       "title= content= link= app= opr=1 quarantine=0"},
      {"prompt off leaves title, content and link empty",
       kDetectionOn +
           "cvl_qen_client_prompt_enable=0\ncvl_qen_change_title=1\ncvl_qen_title_text=T\n"
           "cvl_qen_change_content=1\ncvl_qen_content_text=C\ncvl_qen_show_web_link=1\n",
       "loaded=1 scan=1 stat=0 installed=0 uptodate=0 firewall=0 failed=0 legal= prompt=0 title= "
       "content= link= app= opr=0 quarantine=0"},
      {"texts only with their switches, web link 1 is the default page even with a URL",
       kDetectionOn +
           "cvl_qen_client_prompt_enable=1\ncvl_qen_change_title=0\ncvl_qen_title_text=T\n"
           "cvl_qen_change_content=1\ncvl_qen_content_text=C\ncvl_qen_show_web_link=1\n"
           "cvl_qen_custom_url=http://u\ncvl_qen_run_remote_app=0\n"
           "cvl_qen_remote_app_path=C:\\fix.exe\n",
       "loaded=1 scan=1 stat=0 installed=0 uptodate=0 firewall=0 failed=0 legal= prompt=1 title= "
       "content=C link=cvl://defaultpage app= opr=0 quarantine=0"},
      {"web link 2 takes the custom URL",
       kDetectionOn +
           "cvl_qen_client_prompt_enable=1\ncvl_qen_show_web_link=2\ncvl_qen_custom_url=http://u\n",
       "loaded=1 scan=1 stat=0 installed=0 uptodate=0 firewall=0 failed=0 legal= prompt=1 title= "
       "content= link=http://u app= opr=0 quarantine=0"},
      {"web link 3 shows none",
       kDetectionOn +
           "cvl_qen_client_prompt_enable=1\ncvl_qen_show_web_link=3\ncvl_qen_custom_url=http://u\n",
       "loaded=1 scan=1 stat=0 installed=0 uptodate=0 firewall=0 failed=0 legal= prompt=1 title= "
       "content= link= app= opr=0 quarantine=0"},
      {"the quarantine number is read for operation 2 only",
       kDetectionOn + "cvl_qen_opr=1\ncvl_qen_opr_quarantine_crc=42\n",
       "loaded=1 scan=1 stat=0 installed=0 uptodate=0 firewall=0 failed=0 legal= prompt=0 title= "
       "content= link= app= opr=1 quarantine=0"},
      {"legal CRCs in key order, duplicates kept, a missing or bad one skipped",
       kDetectionOn + "cvl_qen_legal_av_count=5\ncvl_qen_legal_av0=30\ncvl_qen_legal_av2=10\n"
                      "cvl_qen_legal_av3=abc\ncvl_qen_legal_av4=30\ncvl_qen_legal_av5=99\n",
       "loaded=1 scan=1 stat=0 installed=0 uptodate=0 firewall=0 failed=0 legal=30,10,30 prompt=0 "
       "title= content= link= app= opr=0 quarantine=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases fill the same policy object, so each also shows that nothing stays from the one
    // before: the second expects stat=0 right after the first gave stat=1. Parsing succeeds even
    // with detection off.
    EXPECT_TRUE(ParseMain(c.text));
    EXPECT_EQ(c.fields, MainFields(policy));
  }
}

TEST_F(ConfigParserTest, MainPolicyMessages) {
  // With detection off the parser writes three lines and stops there; the report flag is already
  // known by then, hence StatEnable:1.
  ParseMain("[group0]\ncvl_tstat_enable=1\ncvl_tstat_av_info_stats_enable=1\n");
  EXPECT_EQ((std::vector<std::string>{"Latent Rules is not enabled!",
                                      "Name:Removed Depict:Removed ScanEnable:0 StatEnable:1",
                                      "QEN Detect Module is not enabled!Stop Parsing!"}),
            log.Messages());
  // The recorder keeps adding lines, so without this the next comparison would begin with the
  // three above.
  log.Clear();
  ParseMain(kDetectionOn +
            "cvl_qen_legal_av_count=3\ncvl_qen_legal_av0=1\ncvl_qen_legal_av2=2\n"
            "cvl_qen_client_prompt_enable=1\ncvl_qen_change_title=1\ncvl_qen_title_text=Title\n"
            "cvl_qen_opr=2\ncvl_qen_opr_quarantine_crc=4294967295\n");
  // Whole lines this time, to fix the levels as well. The missing cvl_qen_legal_av1 is logged as
  // an error, yet parsing goes on to the prompt and the operation. The quarantine number is the
  // largest 32-bit value, which shows that it is printed unsigned, in decimal and in hexadecimal.
  EXPECT_EQ((std::vector<std::string>{
                "[I] ConfigParser.cpp(CQENPolicy::ParseFile):\tLatent Rules is not enabled!",
                "[D] ConfigParser.cpp(CQENPolicy::ParseFile):\tName:Removed Depict:Removed "
                "ScanEnable:1 StatEnable:0",
                "[D] ConfigParser.cpp(CQENPolicy::ParseFile):\tScan Av Enabled:0 Scan Av "
                "Uptodate:0 Scan Firewall Enabled:0 FailAsViolation:0",
                "[E] ConfigParser.cpp(CQENPolicy::ParseFile):\tIlligal Excluded AV Crc in "
                "cvl_qen_legal_av1",
                "[D] ConfigParser.cpp(CQENPolicy::ParseFile):\tShow Client Notification:Yes Custom "
                "Title:Title Custom Content:No Custom Url:No",
                "[D] ConfigParser.cpp(CQENPolicy::ParseFile):\tRun Remote App:No",
                "[D] ConfigParser.cpp(CQENPolicy::ParseFile):\tViolation Opeartion:2 "
                "QuarantineCrc:4294967295(FFFFFFFF)"}),
            log.Lines());
  log.Clear();
  ParseMain(kDetectionOn);
  EXPECT_EQ("Show Client Notification:No", log.Messages().at(3));
}

// The legal products are the keys "cvl_qen_legal_av%u" below the count, in the order of their
// numbers whatever the file's order; a repeated one counts once, the first in any case.
TEST_F(ConfigParserTest, LegalProductKeysInAnyOrder) {
  // For number 0 the capitalised key comes first, so 10 wins over 99. "av01" is not how %u writes
  // 1, so 98 is passed over and number 1 counts as missing. Number 4 is not below the count of 4,
  // so 97 is left out. What remains is 10, 30, 40.
  ASSERT_TRUE(ParseMain(kDetectionOn +
                        "cvl_qen_legal_av2=30\nCVL_QEN_LEGAL_AV0=10\ncvl_qen_legal_av0=99\n"
                        "cvl_qen_legal_av01=98\ncvl_qen_legal_av4=97\ncvl_qen_legal_av_count=4\n"
                        "cvl_qen_legal_av3=40\n"));
  EXPECT_EQ((std::vector<uint32_t>{10, 30, 40}), policy.legalAvCrcs);
  // The complaint about number 1 follows the latent, enable and scan lines, which puts it at index
  // 3.
  EXPECT_EQ("Illigal Excluded AV Crc in cvl_qen_legal_av1", log.Messages().at(3));
}

TEST_F(ConfigParserTest, LegalProductCountOf10000IsTheLimit) {
  std::string text = kDetectionOn + "cvl_qen_scan_if_out_of_date=1\n";
  // Writes numbers 0 to 10000, one more than the limit, each with its number plus one as the CRC.
  // A count of 10000 therefore ends at number 9999, whose value is 10000.
  for (uint32_t i = 0; i < 10001; ++i)
    text += "cvl_qen_legal_av" + std::to_string(i) + "=" + std::to_string(i + 1) + "\n";
  // The count stands after all the keys it governs, so it has to be found wherever it is in the
  // section.
  ASSERT_TRUE(ParseMain(text + "cvl_qen_legal_av_count=10000\n"));
  ASSERT_EQ(10000u, policy.legalAvCrcs.size());
  EXPECT_EQ(10000u, policy.legalAvCrcs.back());

  log.Clear();
  // One more than the limit fails the whole parse rather than cutting the list short: no CRC is
  // stored and the policy doesn't count as loaded.
  EXPECT_FALSE(ParseMain(text + "cvl_qen_legal_av_count=10001\n"));
  // This refusal sets no last-error code of its own, so a caller can't tell it by one; only the
  // false result and the log line show it.
  EXPECT_PRED1(HasNoParserCode, platform::GetLastError());
  EXPECT_EQ(0u, policy.policyLoaded);
  EXPECT_EQ(1u, policy.cvl_qen_scan_if_out_of_date);  // read before the count
  EXPECT_TRUE(policy.legalAvCrcs.empty());
  EXPECT_EQ("[E] ConfigParser.cpp(CQENPolicy::ParseFile):\tWTF!", log.Lines().back());
}

TEST_F(ConfigParserTest, EveryParseStartsFromAnEmptyPolicy) {
  const std::u16string latent = folder.Write(
      "latentrule.ini", "[QEN]\nenable_service_repair=1\nservice_count=1\nservice0=a\n");
  // Fills both halves first, the main fields and the service repair, so that the short policy
  // below has something to clear.
  ASSERT_TRUE(policy.ParseFile(PolicyFolder::DataPath("policy/full/nacpolicy.ini").c_str(),
                               latent.c_str()));
  // ParseMain gives no latent path, so the repair settings must go back to empty as well, not only
  // the fields of the main file.
  ASSERT_TRUE(ParseMain("[group0]\n"));
  EXPECT_EQ(
      "loaded=1 scan=0 stat=0 installed=0 uptodate=0 firewall=0 failed=0 legal= prompt=0 title= "
      "content= link= app= opr=0 quarantine=0",
      MainFields(policy));
  EXPECT_EQ("repair=0 []", Services(policy));
}

TEST_F(ConfigParserTest, LatentRules) {
  struct Case {
    const char* name;
    std::string text;  // empty: no latent path
    const char* services;
    std::vector<std::string> messages;  // before the main policy's lines
  };
  // The limit here is one lower than for legal products, list products and keywords: a count of
  // 9999 is accepted and 10000 is refused. A count of 9999 reads up to service9998, so "beyond" at
  // 9999 is left out. Only names written exactly as "service%u" count, in any case: "service01",
  // "service 1" and "service1x" are not service1, which is then simply absent, without a log line.
  const Case cases[] = {
      {"an empty entry in the middle is left out",
       "[QEN]\nenable_service_repair=1\nservice_count=3\nservice0=wscsvc\nservice1=\n"
       "service2=Winmgmt\n",
       "repair=1 [wscsvc|Winmgmt]",
       {"Loading Latent Rules", "Will Try Repair Service wscsvc",
        "Will Try Repair Service Winmgmt"}},
      {"9,999 services are read to the last index",
       "[qen]\nENABLE_SERVICE_REPAIR=2\nservice_count=9999\nservice0=first\nservice9998=last\n"
       "service9999=beyond\n",
       "repair=1 [first|last]",
       {"Loading Latent Rules", "Will Try Repair Service first", "Will Try Repair Service last"}},
      {"services go by their numbers as \"service%u\" writes them, not by file order",
       "[QEN]\nenable_service_repair=1\nservice_count=3\nservice2=Winmgmt\nservice01=lead\n"
       "SERVICE0=wscsvc\nservice 1=blank\nservice1x=tail\nservice3=beyond\n",
       "repair=1 [wscsvc|Winmgmt]",
       {"Loading Latent Rules", "Will Try Repair Service wscsvc",
        "Will Try Repair Service Winmgmt"}},
      {"10,000 services are too many: repair on, nothing to repair",
       "[QEN]\nenable_service_repair=1\nservice_count=10000\nservice0=wscsvc\n",
       "repair=1 []",
       {"Loading Latent Rules", "WTF!"}},
      {"repair off",
       "[QEN]\nenable_service_repair=0\nservice_count=1\nservice0=wscsvc\n",
       "repair=0 []",
       {"Loading Latent Rules", "Service repair disabled!"}},
      {"no latent file", "", "repair=0 []", {"Latent Rules is not enabled!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    // An empty text becomes an empty path rather than a null one, and the parser treats both as
    // having no latent rules.
    const std::u16string latent = c.text.empty() ? u"" : folder.Write("latentrule.ini", c.text);
    const std::u16string main = folder.Write("nacpolicy.ini", "[group0]\n");
    EXPECT_TRUE(policy.ParseFile(main.c_str(), latent.c_str()));
    EXPECT_EQ(c.services, Services(policy));
    const std::vector<std::string> messages = log.Messages();
    // Compares only the beginning of the log, because the lines of the main policy follow those of
    // the latent rules.
    EXPECT_EQ(c.messages,
              std::vector<std::string>(messages.begin(), messages.begin() + c.messages.size()));
  }
  // Too many services is a detail, unlike too many legal products.
  log.Clear();
  // The largest 32-bit number must be refused like 10000, without wrapping round to a small count.
  const std::u16string latent =
      folder.Write("latentrule.ini", "[QEN]\nenable_service_repair=1\nservice_count=4294967295\n");
  policy.ParseFile(folder.PathOf("nacpolicy.ini").c_str(), latent.c_str());
  // Index 1, since "Loading Latent Rules" comes first.
  EXPECT_EQ("[D] ConfigParser.cpp(CQENPolicy::ParseFile):\tWTF!", log.Lines().at(1));
}

TEST_F(ConfigParserTest, FilesThatCannotBeRead) {
  const std::u16string main = folder.Write("nacpolicy.ini", kDetectionOn);
  const std::u16string missing = folder.PathOf("missing.ini");

  // A broken latent file is logged and parsing goes on.
  EXPECT_TRUE(policy.ParseFile(main.c_str(), missing.c_str()));
  // The error is the very first line: "Loading Latent Rules" is not logged for a file that can't
  // be read.
  EXPECT_EQ("[E] ConfigParser.cpp(CQENPolicy::ParseFile):\tLatent Rules file is broken!",
            log.Lines().at(0));
  EXPECT_EQ("repair=0 []", Services(policy));
  EXPECT_EQ(1u, policy.policyLoaded);

  // The main file missing: the latent file's settings stay.
  log.Clear();
  const std::u16string latent = folder.Write(
      "latentrule.ini", "[QEN]\nenable_service_repair=1\nservice_count=1\nservice0=a\n");
  // A known value is set beforehand, so that the code found afterwards must come from this call.
  platform::SetLastError(kUntouched);
  EXPECT_FALSE(policy.ParseFile(missing.c_str(), latent.c_str()));
  EXPECT_EQ(platform::kErrorFileCorrupt, platform::GetLastError());
  EXPECT_EQ(0u, policy.policyLoaded);
  // The latent file is read before the main one, so its settings are already stored when the main
  // file fails. A false result therefore doesn't mean an empty record.
  EXPECT_EQ("repair=1 [a]", Services(policy));
  EXPECT_EQ("[E] ConfigParser.cpp(CQENPolicy::ParseFile):\tLoad " + Utf8(missing) + " failed!",
            log.Lines().back());

  // No main path at all: nothing is read or logged.
  for (const char16_t* none : {static_cast<const char16_t*>(nullptr), u""}) {
    // A null path and an empty one must behave alike.
    log.Clear();
    platform::SetLastError(kUntouched);
    EXPECT_FALSE(policy.ParseFile(none, latent.c_str()));
    EXPECT_EQ(platform::kErrorInvalidParameter, platform::GetLastError());
    // The repair settings of the previous call are gone although this call read nothing: the old
    // policy is cleared even when the path is refused.
    EXPECT_EQ("repair=0 []", Services(policy));
    EXPECT_TRUE(log.Lines().empty());
  }
}

// A folder named in Thai, which the ANSI code page of Wine's prefix (1252) lacks: each file is
// opened by its wide path, and the log line of a missing one shows that path.
TEST_F(ConfigParserTest, FilesInAFolderNamedOutsideTheAnsiCodePage) {
  const std::u16string thai = Folder() + u"นโยบาย\\";
  const std::u16string main = thai + u"nacpolicy.ini";
  const std::u16string latent = thai + u"latentrule.ini";
  const std::u16string list = thai + u"avlist.ini";
  // Operation 2 differs from the cleared value 0, so finding it later proves that the file was
  // really read.
  WriteBytes(main, kDetectionOn + "cvl_qen_opr=2\n");
  WriteBytes(latent, "[QEN]\nenable_service_repair=1\nservice_count=1\nservice0=wscsvc\n");
  WriteBytes(list,
             "[config]\ncount=1\n[av0]\ncrc=7\nname=Sentinel\nkeywordcount=1\n"
             "keyword0=sentinel\n");

  EXPECT_TRUE(policy.ParseSupportedAVListFile(list.c_str(), false));
  EXPECT_EQ("7=Sentinel:sentinel", Products(policy));
  EXPECT_TRUE(policy.ParseFile(main.c_str(), latent.c_str()));
  EXPECT_EQ(1u, policy.policyLoaded);
  EXPECT_EQ(2u, policy.cvl_qen_opr);
  EXPECT_EQ("repair=1 [wscsvc]", Services(policy));

  log.Clear();
  const std::u16string missing = thai + u"missing.ini";
  EXPECT_FALSE(policy.ParseFile(missing.c_str(), nullptr));
  // The path is expected in full as UTF-8; a detour through the ANSI code page would lose the Thai
  // letters.
  EXPECT_EQ("[E] ConfigParser.cpp(CQENPolicy::ParseFile):\tLoad " + Utf8(missing) + " failed!",
            log.Lines().back());
}

TEST_F(ConfigParserTest, CustomListWinsOverTheStandardListInEitherOrder) {
  // CRC 7 is in both lists and CRC 8 only in the standard one, so the result shows the replaced
  // product beside one that must stay as it was.
  const std::string standard = List({"crc=7\nname=Standard\nkeywordcount=1\nkeyword0=std\n",
                                     "crc=8\nname=Other\nkeywordcount=1\nkeyword0=other\n"});
  const std::string custom = List({"crc=7\nname=Custom\nkeywordcount=1\nkeyword0=own\n"});

  ASSERT_TRUE(ParseList("avlist.ini", standard, false));
  ASSERT_TRUE(ParseList("customavlist.ini", custom, true));
  EXPECT_EQ("7=Custom:own 8=Other:other", Products(policy));
  EXPECT_EQ("AV:Standard has been replaced by the same one from customavlist.ini!",
            log.Messages().back());

  // Without this the second half would start with the products of the first, and the order of
  // reading would prove nothing.
  policy.ClearSupportedAvList();
  log.Clear();
  ASSERT_TRUE(ParseList("customavlist.ini", custom, true));
  ASSERT_TRUE(ParseList("avlist.ini", standard, false));
  EXPECT_EQ("7=Custom:own 8=Other:other", Products(policy));
  // Ignoring "Standard" skips that one section only; the next one, "Other", is still added.
  EXPECT_EQ((std::vector<std::string>{"Add AV Name:Custom Crc:7 Keywords:1",
                                      "AV:Standard exists,this one will be ignored!",
                                      "Add AV Name:Other Crc:8 Keywords:1"}),
            log.Messages());
}

TEST_F(ConfigParserTest, RepeatedCrcWithinOneList) {
  const std::string twice = List({"crc=7\nname=First\nkeywordcount=1\nkeyword0=a\n",
                                  "crc=7\nname=Second\nkeywordcount=1\nkeyword0=b\n"});
  // Within the standard list the first entry for a CRC stays, within the custom list the last one
  // does: the same rule as between the two files, applied section by section.
  ASSERT_TRUE(ParseList("avlist.ini", twice, false));
  EXPECT_EQ("7=First:a", Products(policy));
  EXPECT_EQ("AV:Second exists,this one will be ignored!", log.Messages().back());

  policy.ClearSupportedAvList();
  ASSERT_TRUE(ParseList("customavlist.ini", twice, true));
  EXPECT_EQ("7=Second:b", Products(policy));
  // The message names the entry that goes.
  EXPECT_EQ("AV:First has been replaced by the same one from customavlist.ini!",
            log.Messages().back());

  // Out of CRC order, a CRC below the last one stored is found too.
  policy.ClearSupportedAvList();
  log.Clear();
  ASSERT_TRUE(ParseList("avlist.ini",
                        List({"crc=9\nname=Nine\nkeywordcount=1\nkeyword0=n\n",
                              "crc=7\nname=Seven\nkeywordcount=1\nkeyword0=s\n",
                              "crc=9\nname=Again\nkeywordcount=1\nkeyword0=g\n",
                              "crc=8\nname=Eight\nkeywordcount=1\nkeyword0=e\n"}),
                        false));
  EXPECT_EQ("7=Seven:s 8=Eight:e 9=Nine:n", Products(policy));
  EXPECT_EQ("AV:Again exists,this one will be ignored!", log.Messages().at(2));
}

TEST_F(ConfigParserTest, ListSectionsAndTheirKeywords) {
  // A capital letter outside ASCII, written to the file as ANSI bytes. It has to come back still a
  // capital, because only A to Z are lowered in keywords.
  const std::string umlaut(corvalelib::AsBytes(corvalelib::WideToAnsi(u"\u00C4")));
  ASSERT_TRUE(
      ParseList("avlist.ini",
                List({"CRC=1\nName=Folded\nKeywordCount=3\nKEYWORD0=MiXeD Case" + umlaut +
                          "\nkeyword1=\nkeyword2=  Spaced Out  \n",
                      "crc=2\nname=All empty\nkeywordcount=2\nkeyword0=\nkeyword1=\n",
                      "crc=3\nname=No count\nkeyword0=lost\n",
                      "crc=4\nname=Zero count\nkeywordcount=0\nkeyword0=lost\n",
                      "crc=0\nname=No crc\nkeywordcount=1\nkeyword0=x\n",
                      "crc=6\nname=Too many\nkeywordcount=10001\nkeyword0=x\n",
                      "crc=abc\nname=Bad crc\nkeywordcount=1\nkeyword0=x\n",
                      "crc=8\nkeywordcount=10000\nkeyword9999=Last\nkeyword10000=beyond\n"}),
                false));
  // Two of the eight sections survive. In the first, the empty keyword1 is dropped and the blanks
  // at the end of keyword2 are kept: of the three spaces before "8=", two belong to the keyword
  // and one separates the products. The last section has no name, which is allowed, and keeps only
  // keyword9999, since 10000 is not below its count.
  EXPECT_EQ("1=Folded:mixed case" + Utf8(u"\u00C4") + ", spaced out   8=:last", Products(policy));
  // Sections 1 to 3 end up without a keyword and are dropped without a line; a bad CRC or too high
  // a count is an error. "Keywords:" gives the count written in the file, not the number stored:
  // it says 3 for two keywords, and 10000 for one.
  EXPECT_EQ(
      (std::vector<std::string>{
          "[D] ConfigParser.cpp(CQENPolicy::ParseSupportedAVListFile):\tAdd AV Name:Folded Crc:1 "
          "Keywords:3",
          "[E] ConfigParser.cpp(CQENPolicy::ParseSupportedAVListFile):\tBad Crc in Section4",
          "[E] ConfigParser.cpp(CQENPolicy::ParseSupportedAVListFile):\tBad KeyWords Count in "
          "Section5,There are too many keywords to handle",
          "[E] ConfigParser.cpp(CQENPolicy::ParseSupportedAVListFile):\tBad Crc in Section6",
          "[D] ConfigParser.cpp(CQENPolicy::ParseSupportedAVListFile):\tAdd AV Name: Crc:8 "
          "Keywords:10000"}),
      log.Lines());
  // Refused sections don't make the list fail; it counts as loaded all the same.
  EXPECT_EQ(1u, policy.avListLoaded);
}

// The keywords are the keys that "keyword%u" names for a number below the count, whatever
// else the section holds and in whatever order.
TEST_F(ConfigParserTest, KeywordsAreTheKeysTheirNumbersName) {
  struct Case {
    const char* keys;
    uint32_t keywordCount;
    const char* product;  // empty: the section is dropped
  };
  // "keyword0  " with blanks before the equals sign is a different key; were it the same,
  // "trailing" would win as the first. 4294967296 is 2 to the power 32 and would become 0 in 32
  // bits, so "wrap" must not be taken for keyword0. With a count of 5 only numbers 0 to 4 are
  // read, so a section holding just keyword5 has no keyword and is dropped.
  const Case cases[] = {
      {"keyword2=c\nkeyword0=a\nkeyword1=b\n", 3, "1=N:a,b,c"},
      {"keyword01=lead\nkeyword00=zeros\nkeyword1=one\n", 2, "1=N:one"},
      {"keyword=none\nkeyword1x=tail\nkeyword-0=sign\nkeyword+0=plus\nkeyword 0=blank\n"
       "keyword0  =trailing\nkeyword0=ok\n",
       1, "1=N:ok"},
      {"KeyWord0=First\nkeyword0=second\n", 1, "1=N:first"},
      {"keyword4294967296=wrap\nkeyword4294967295=max\nkeyword9999=last\n", 10000, "1=N:last"},
      {"keyword3=beyond\nkeyword2=last\n", 3, "1=N:last"},
      {"keyword5=beyond\n", 5, ""},
      {"keyword0=\nkeyword1=b\n", 2, "1=N:b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Every case uses CRC 1, and in a standard list a product already stored wins, so without
    // clearing each case would see the first one's result.
    policy.ClearSupportedAvList();
    ASSERT_TRUE(ParseList(
        "avlist.ini",
        List({"crc=1\nname=N\nkeywordcount=" + std::to_string(c.keywordCount) + "\n" + c.keys}),
        false));
    EXPECT_EQ(c.product, Products(policy));
  }
}

// A product's keys count in any order, the first of a repeated key (in any case) wins, and a
// key that is missing reads as empty or 0.
TEST_F(ConfigParserTest, ProductKeysInAnyOrder) {
  struct Case {
    const char* keys;
    const char* product;  // empty: the section is dropped
  };
  // In the second case the first of each repeated key wins: CRC 4, and a count of 1 that leaves
  // keyword1 out. The fifth surrounds the real keys with near misses, some of the same length,
  // such as "keywxrd1" and "keywordcoumt". In the last, ':' follows '9' in ASCII, so a careless
  // digit conversion would read "keyword:" as number 10, which is below the count of 100.
  const Case cases[] = {
      {"keyword1=b\nkeyword0=a\nname=Last\nkeywordcount=2\ncrc=3\n", "3=Last:a,b"},
      {"CRC=4\ncrc=5\nNAME=First\nname=Second\nKeywordCount=1\nkeywordcount=2\n"
       "keyword0=a\nkeyword1=b\n",
       "4=First:a"},
      {"name=No crc\nkeywordcount=1\nkeyword0=a\n", ""},
      {"crc=6\nkeyword0=a\nkeywordcount=1\n", "6=:a"},
      {"crcx=7\ncr=7\nnames=X\nkeywordcount0=1\ncrc=8\nkeywordcount=1\nkeyword0=a\n"
       "keywxrd1=x\nkeywordcoumt=0\n",
       "8=:a"},
      {"crc=9\nkeywordcount=100\nkeyword:=colon\nkeyword5=five\n", "9=:five"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Products prints everything stored, so a product left from an earlier case would spoil the
    // comparison.
    policy.ClearSupportedAvList();
    ASSERT_TRUE(ParseList("avlist.ini", List({c.keys}), false));
    EXPECT_EQ(c.product, Products(policy));
  }
}

// The products are the sections "av%u" below the count, whatever order and case the file gives
// them in.
TEST_F(ConfigParserTest, ProductSectionsInAnyOrder) {
  // The count is 3, so sections 0, 1 and 2 are wanted. "[AV2]" serves as number 2, "[av02]" is not
  // the name of any, and "[av3]" lies beyond the count. Section 1 doesn't exist, so its CRC reads
  // as 0 and is reported as bad.
  ASSERT_TRUE(ParseList("avlist.ini",
                        "[AV2]\ncrc=3\nname=C\nkeywordcount=1\nkeyword0=c\n"
                        "[av02]\ncrc=9\nname=Z\nkeywordcount=1\nkeyword0=z\n"
                        "[av3]\ncrc=4\nname=D\nkeywordcount=1\nkeyword0=d\n"
                        "[config]\ncount=3\n"
                        "[av0]\ncrc=1\nname=A\nkeywordcount=1\nkeyword0=a\n",
                        false));
  EXPECT_EQ("1=A:a 3=C:c", Products(policy));
  // The sections are handled by number: A is logged before C although the file gives C first.
  EXPECT_EQ((std::vector<std::string>{"Add AV Name:A Crc:1 Keywords:1", "Bad Crc in Section1",
                                      "Add AV Name:C Crc:3 Keywords:1"}),
            log.Messages());
}

// While a list is read its ASCII keywords wait as bytes, in blocks of a megabyte: these lists
// hold more than one block of them, and products whose keywords are more than half a block or
// more than a block.
TEST_F(ConfigParserTest, KeywordsHeldWhileTheListIsReadComeBackWhole) {
  struct Product {
    int keywords;
    size_t length;  // of each keyword
  };
  // The first list has two products of 4,000 bytes, then one of 600,000, which is more than half
  // of 1,048,576, then a tiny one. The second passes a megabyte in small steps, 300 times 4,000
  // being 1,200,000. The third has one product of 1,200,000 bytes, more than a whole block, with a
  // big one before it and a small one after.
  const std::vector<std::vector<Product>> lists = {
      {{10, 400}, {10, 400}, {10000, 60}, {1, 4}},
      std::vector<Product>(300, {10, 400}),
      {{10000, 60}, {10000, 120}, {3, 10}},
  };
  // Product and number are part of the text, so a keyword read back from the wrong place shows up.
  // The rest is filled with 'X', as in "Kw2-0-XXXX" for length 10; a length of 4 cuts "Kw3-0-"
  // down to "Kw3-". The capitals show that long keywords are lowered too.
  const auto keyword = [](size_t product, int k, size_t length) {
    std::string text = "Kw" + std::to_string(product) + "-" + std::to_string(k) + "-";
    text.resize(length, 'X');
    return text;
  };
  for (const std::vector<Product>& products : lists) {
    std::vector<std::string> sections;
    for (size_t p = 0; p < products.size(); ++p) {
      // CRCs start at 1 because a CRC of 0 is refused.
      std::string section = "crc=" + std::to_string(p + 1) +
                            "\nname=N\nkeywordcount=" + std::to_string(products[p].keywords) + "\n";
      for (int k = 0; k < products[p].keywords; ++k)
        section += "keyword" + std::to_string(k) + "=" + keyword(p, k, products[p].length) + "\n";
      sections.push_back(section);
    }
    // Each list uses the CRCs from 1 up again; products left from the previous list would win over
    // the new ones.
    policy.ClearSupportedAvList();
    ASSERT_TRUE(ParseList("avlist.ini", List(sections), false));
    ASSERT_EQ(products.size(), policy.supportedAvList.size());
    for (size_t p = 0; p < products.size(); ++p) {
      std::string want;
      for (int k = 0; k < products[p].keywords; ++k) {
        std::string text = keyword(p, k, products[p].length);
        // tolower is only defined for values an unsigned char can hold, hence the inner cast.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        want += (k ? "," : "") + text;
      }
      std::string got;
      for (const std::u16string_view k : policy.supportedAvList.at(p + 1).Keywords)
        got += (got.empty() ? "" : ",") + Utf8(std::u16string(k));
      // Stops at the first product that differs, since the texts can be more than a million
      // characters long.
      ASSERT_EQ(want, got) << "product " << p << " of " << products.size();
    }
  }
}

TEST_F(ConfigParserTest, ListOf10000ProductsIsTheLimit) {
  // Only the last allowed section exists. The 9,999 missing ones before it don't stop the reading
  // or make it fail.
  const std::string last = "[av9999]\ncrc=99\nname=Last\nkeywordcount=1\nkeyword0=last\n";
  ASSERT_TRUE(ParseList("avlist.ini", "[config]\ncount=10000\n" + last, false));
  EXPECT_EQ("99=Last:last", Products(policy));

  policy.ClearSupportedAvList();
  log.Clear();
  // One product more is refused as a whole, before section 9999 is looked at: nothing is stored,
  // and the only line logged is the error with the count behind it.
  EXPECT_FALSE(ParseList("avlist.ini", "[config]\ncount=10001\n" + last, false));
  EXPECT_PRED1(HasNoParserCode, platform::GetLastError());
  EXPECT_EQ("", Products(policy));
  // Zero because of the ClearSupportedAvList above; the refused list doesn't set it again.
  EXPECT_EQ(0u, policy.avListLoaded);
  EXPECT_EQ((std::vector<std::string>{
                "[E] ConfigParser.cpp(CQENPolicy::ParseSupportedAVListFile):\tWTF!10001"}),
            log.Lines());
}

TEST_F(ConfigParserTest, ListFilesThatCannotBeRead) {
  // A product is stored first, so that the failed read below has something it could wrongly
  // remove.
  ASSERT_TRUE(
      ParseList("avlist.ini", List({"crc=1\nname=A\nkeywordcount=1\nkeyword0=a\n"}), false));
  log.Clear();
  const std::u16string missing = folder.PathOf("customavlist.ini");
  platform::SetLastError(kUntouched);
  EXPECT_FALSE(policy.ParseSupportedAVListFile(missing.c_str(), true));
  EXPECT_EQ(platform::kErrorFileCorrupt, platform::GetLastError());
  EXPECT_EQ((std::vector<std::string>{
                "[E] ConfigParser.cpp(CQENPolicy::ParseSupportedAVListFile):\tLoad " +
                Utf8(missing) + " failed!"}),
            log.Lines());
  EXPECT_EQ(1u, policy.avListLoaded);  // the list read before stays
  EXPECT_EQ("1=A:a", Products(policy));

  log.Clear();
  for (const char16_t* none : {static_cast<const char16_t*>(nullptr), u""}) {
    platform::SetLastError(kUntouched);
    EXPECT_FALSE(policy.ParseSupportedAVListFile(none, false));
    EXPECT_EQ(platform::kErrorInvalidParameter, platform::GetLastError());
  }
  // A missing path is reported by the last-error code alone, whereas a file that can't be loaded
  // is also logged.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ConfigParserTest, KeywordSetOfTheLegalProducts) {
  struct Case {
    const char* name;
    std::vector<uint32_t> legal;
    bool result;
    std::u16string names;
    const char* keywords;
    std::vector<std::string> messages;
  };
  // A CRC without a product adds an empty name between the spaces: "Five", space, nothing, space,
  // "Nine" gives two spaces in a row, and three unknown CRCs give just two spaces. The result is
  // true as soon as one legal product is found. A CRC named twice repeats its name and its log
  // line, but the keywords are a set and stay single.
  const Case cases[] = {
      {"a CRC in no list keeps its place among the names",
       {5, 7, 9},
       true,
       u"Five  Nine",
       "five,guard,nine",
       {"Legal AV:Five", "Can't find Crc:7(00000007) in avlist!", "Legal AV:Nine"}},
      {"no legal CRC in any list: only the spaces",
       {7, 8, 4294967295u},
       false,
       u"  ",
       "",
       {"Can't find Crc:7(00000007) in avlist!", "Can't find Crc:8(00000008) in avlist!",
        "Can't find Crc:4294967295(FFFFFFFF) in avlist!"}},
      {"CRCs out of their order",
       {9, 7, 5},
       true,
       u"Nine  Five",
       "five,guard,nine",
       {"Legal AV:Nine", "Can't find Crc:7(00000007) in avlist!", "Legal AV:Five"}},
      {"a CRC named twice",
       {9, 9},
       true,
       u"Nine Nine",
       "guard,nine",
       {"Legal AV:Nine", "Legal AV:Nine"}},
  };
  // The two products share "guard", which must appear once in the set. They are added once for all
  // cases, as making the set doesn't change the list.
  AddProduct(5, u"Five", {u"five", u"guard"});
  AddProduct(9, u"Nine", {u"guard", u"nine"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    Loaded(c.legal);
    platform::SetLastError(kUntouched);
    EXPECT_EQ(c.result, policy.GenerateSupportedAvKeywordSet());
    // Even the false result leaves the last error alone. That is how a caller tells "no legal
    // product found" from "not ready", which sets a code.
    EXPECT_EQ(kUntouched, platform::GetLastError());
    EXPECT_EQ(c.names, policy.legalAvNames);
    EXPECT_EQ(c.keywords, Keywords(policy));
    EXPECT_EQ(c.messages, log.Messages());
  }
  Loaded({7});
  log.Clear();
  policy.GenerateSupportedAvKeywordSet();
  // A legal CRC without a product is logged as an error, under the function that makes the set.
  EXPECT_EQ(
      (std::vector<std::string>{"[E] ConfigParser.cpp(CQENPolicy::GenerateSupportedAvKeywordSet)"
                                ":\tCan't find Crc:7(00000007) in avlist!"}),
      log.Lines());
}

// Keywords a caller gives come back as given, whatever their lengths: a length of 65,535 units or
// more is held in three units instead of one.
TEST(SupportedAvKeywordsTest, KeywordsOfAnyLengthComeBackWhole) {
  // The three long texts lie above kLongLength, one below it and exactly on it, so both ways of
  // holding a length are used, right at the point where they change.
  const std::u16string longest(70000, u'x');
  const std::u16string oneShort(SupportedAvKeywords::kLongLength - 1, u'y');
  const std::u16string exactly(SupportedAvKeywords::kLongLength, u'z');
  // The empty keyword stands between long ones, and a short one comes last: if a length were read
  // wrongly, everything after it would come out wrong.
  const std::u16string_view given[] = {u"a", longest, u"", oneShort, exactly, u"bc"};
  const SupportedAvKeywords keywords{given[0], given[1], given[2], given[3], given[4], given[5]};
  // Five of the six given: the empty keyword is left out, and the others keep their order without
  // being sorted.
  const std::vector<std::u16string_view> want = {u"a", longest, oneShort, exactly, u"bc"};
  EXPECT_EQ(want, std::vector<std::u16string_view>(keywords.begin(), keywords.end()));
  EXPECT_EQ(want.size(), keywords.size());
}

TEST_F(ConfigParserTest, KeywordSetWithoutLegalProductsOrBeforeThePolicy) {
  // No legal CRC and no list: any product counts.
  Loaded({});
  // Succeeds although no list was read; a list is needed only once the policy names a legal
  // product.
  EXPECT_TRUE(policy.GenerateSupportedAvKeywordSet());
  EXPECT_TRUE(policy.supportedAvKeywordSet.empty());
  EXPECT_EQ(u"", policy.legalAvNames);

  struct Case {
    const char* name;
    uint32_t loaded;
    std::vector<uint32_t> legal;
  };
  const Case notReady[] = {{"main policy not parsed", 0, {}},
                           {"legal products but no list", 1, {5}}};
  for (const Case& c : notReady) {
    SCOPED_TRACE(c.name);
    policy.policyLoaded = c.loaded;
    policy.legalAvCrcs = c.legal;
    // Something is put into the set first, to show that a refused call empties it too and doesn't
    // leave old keywords to match against. The set holds views, and a literal stays valid for
    // them.
    policy.supportedAvKeywordSet = {u"stale"};
    platform::SetLastError(kUntouched);
    EXPECT_FALSE(policy.GenerateSupportedAvKeywordSet());
    EXPECT_EQ(platform::kErrorNotReady, platform::GetLastError());
    EXPECT_TRUE(policy.supportedAvKeywordSet.empty());
  }
  // "Not ready" is reported only through the result and the last error, never in the log.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ConfigParserTest, KeywordSetMadeTwiceIsTheSame) {
  AddProduct(5, u"Five", {u"five"});
  AddProduct(9, u"Nine", {u"nine"});
  Loaded({5, 9});
  ASSERT_TRUE(policy.GenerateSupportedAvKeywordSet());
  // The second call must build the names afresh; if it appended to them, they would read "Five
  // NineFive Nine".
  ASSERT_TRUE(policy.GenerateSupportedAvKeywordSet());
  EXPECT_EQ(u"Five Nine", policy.legalAvNames);
  EXPECT_EQ("five,nine", Keywords(policy));
}

// The set sees the entries' own texts: a list read after it, which may replace an entry, empties
// it until it is made again. Keywords longer than a string holds in place, so that a view of a
// replaced one would read freed memory.
TEST_F(ConfigParserTest, AListReadAfterTheKeywordSetEmptiesIt) {
  ASSERT_TRUE(ParseList("avlist.ini",
                        List({"crc=7\nname=Standard\nkeywordcount=1\nkeyword0=standard keyword\n"}),
                        false));
  ASSERT_TRUE(ParseMain(kDetectionOn + "cvl_qen_legal_av_count=1\ncvl_qen_legal_av0=7\n"));
  ASSERT_TRUE(policy.GenerateSupportedAvKeywordSet());
  EXPECT_EQ("standard keyword", Keywords(policy));

  // Replaces the entry for CRC 7, whose keyword the set was viewing until now.
  ASSERT_TRUE(ParseList("customavlist.ini",
                        List({"crc=7\nname=Custom\nkeywordcount=1\nkeyword0=custom keyword\n"}),
                        true));
  // Empty, not yet the custom keyword: after reading a list, GenerateSupportedAvKeywordSet has to
  // be called again before the set is used.
  EXPECT_EQ("", Keywords(policy));
  ASSERT_TRUE(policy.GenerateSupportedAvKeywordSet());
  EXPECT_EQ("custom keyword", Keywords(policy));
}

TEST_F(ConfigParserTest, ClearingKeepsTheOtherHalf) {
  ASSERT_TRUE(
      ParseList("avlist.ini", List({"crc=1\nname=A\nkeywordcount=1\nkeyword0=a\n"}), false));
  ASSERT_TRUE(ParseMain(kDetectionOn + "cvl_qen_legal_av_count=1\ncvl_qen_legal_av0=1\n"));
  ASSERT_TRUE(policy.GenerateSupportedAvKeywordSet());

  // Clears only what came from the main policy. The products stay, and so do the names and
  // keywords made from them, although the legal CRCs that chose them are gone.
  policy.ClearMainPolicy();
  EXPECT_EQ(0u, policy.policyLoaded);
  EXPECT_TRUE(policy.legalAvCrcs.empty());
  EXPECT_EQ("1=A:a", Products(policy));
  EXPECT_EQ(u"A", policy.legalAvNames);
  EXPECT_EQ("a", Keywords(policy));

  // The names and the keyword set belong to the list's half and go with it, so the set can't keep
  // views of entries that no longer exist.
  policy.ClearSupportedAvList();
  EXPECT_EQ(0u, policy.avListLoaded);
  EXPECT_EQ("", Products(policy));
  EXPECT_EQ(u"", policy.legalAvNames);
  EXPECT_EQ("", Keywords(policy));
}

}  // namespace
