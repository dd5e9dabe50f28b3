// The policy parsers on lists at their limits, with the INI reader's LoadFile on the same file
// as the floor: a 10,000-product supported list (eight keywords each, in mixed case) and a
// main policy naming all 10,000 products as legal, then the keyword set built from both.
// Last, lists that claim more than they hold: sections claiming the largest keyword count
// with one keyword each, and a count of sections with none there.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/ini/IniDocument.h"
#include "platform/sim/Sim.h"
#include "policy/ConfigParser.h"
#include "tests/support/TempRoot.h"

namespace {

constexpr int kProducts = 10000;
constexpr int kKeywords = 8;

std::string TempPath(const char* name) { return (ProgramTempRoot().Path() / name).string(); }

struct PolicyFiles {
  std::string list;           // 10,000 products
  std::string main;           // all of them legal
  std::string claimingList;   // 10,000 sections of one keyword, claiming 10,000 each
  std::string honestList;     // the same sections, claiming the one they hold
  std::string claimingCount;  // no section, claiming 10,000 of them
  // A host file as the seam names it: through Z:, as Wine maps it.
  std::u16string Wide(const std::string& path) const {
    return u"Z:" + std::filesystem::path(path).u16string();
  }
};

const PolicyFiles& TheFiles() {
  static const PolicyFiles files = [] {
    sim::MapDrive(u'Z', "/");
    PolicyFiles out{TempPath("avlist.ini"), TempPath("nacpolicy.ini"), TempPath("claiming.ini"),
                    TempPath("honest.ini"), TempPath("count.ini")};
    std::string list = "[config]\r\ncount=" + std::to_string(kProducts) + "\r\n";
    std::string main =
        "[group0]\r\ncvl_security_detect_enable=1\r\ncvl_qen_enable=1\r\ncvl_qen_scan_av_info=1\r\n"
        "cvl_qen_legal_av_count=" +
        std::to_string(kProducts) + "\r\n";
    for (int p = 0; p < kProducts; ++p) {
      const std::string crc = std::to_string(100000 + p);
      list += "[av" + std::to_string(p) + "]\r\ncrc=" + crc + "\r\nname=Vendor " +
              std::to_string(p % 97) + " Antivirus " + std::to_string(p) +
              "\r\nkeywordcount=" + std::to_string(kKeywords) + "\r\n";
      for (int k = 0; k < kKeywords; ++k)
        list += "keyword" + std::to_string(k) + "=Vendor" + std::to_string(p % 97) + " Shield " +
                std::to_string(p) + "-" + std::to_string(k) + "\r\n";
      main += "cvl_qen_legal_av" + std::to_string(p) + "=" + crc + "\r\n";
    }
    const auto oneKeywordSections = [](const char* keywordCount) {
      std::string text = "[config]\r\ncount=" + std::to_string(kProducts) + "\r\n";
      for (int p = 0; p < kProducts; ++p)
        text += "[av" + std::to_string(p) + "]\r\ncrc=" + std::to_string(p + 1) +
                "\r\nname=n\r\nkeywordcount=" + keywordCount + "\r\nkeyword0=k\r\n";
      return text;
    };
    std::ofstream(out.list, std::ios::binary) << list;
    std::ofstream(out.main, std::ios::binary) << main;
    std::ofstream(out.claimingList, std::ios::binary) << oneKeywordSections("10000");
    std::ofstream(out.honestList, std::ios::binary) << oneKeywordSections("1");
    std::ofstream(out.claimingCount, std::ios::binary) << "[config]\r\ncount=10000\r\n";
    std::atexit([] {
      for (const std::string* path : {&TheFiles().list, &TheFiles().main, &TheFiles().claimingList,
                                      &TheFiles().honestList, &TheFiles().claimingCount})
        std::remove(path->c_str());
    });
    return out;
  }();
  return files;
}

void BM_ListLoadFileFloor(benchmark::State& state) {
  for (auto _ : state) {
    corvalelib::IniDocument doc;
    if (doc.LoadFile(("Z:" + TheFiles().list).c_str()) != 0) state.SkipWithError("LoadFile failed");
  }
  state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_ListLoadFileFloor)->Unit(benchmark::kMillisecond);

void BM_ParseSupportedAvList(benchmark::State& state) {
  const std::u16string path = TheFiles().Wide(TheFiles().list);
  for (auto _ : state) {
    CQENPolicy policy;
    if (!policy.ParseSupportedAVListFile(path.c_str(), false) ||
        policy.supportedAvList.size() != kProducts)
      state.SkipWithError("list not parsed");
  }
  state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_ParseSupportedAvList)->Unit(benchmark::kMillisecond);

void BM_ParseMainPolicyWith10000LegalProducts(benchmark::State& state) {
  const std::u16string path = TheFiles().Wide(TheFiles().main);
  for (auto _ : state) {
    CQENPolicy policy;
    if (!policy.ParseFile(path.c_str(), nullptr) || policy.legalAvCrcs.size() != kProducts)
      state.SkipWithError("main policy not parsed");
  }
  state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_ParseMainPolicyWith10000LegalProducts)->Unit(benchmark::kMillisecond);

void BM_GenerateKeywordSet(benchmark::State& state) {
  CQENPolicy policy;
  policy.ParseSupportedAVListFile(TheFiles().Wide(TheFiles().list).c_str(), false);
  policy.ParseFile(TheFiles().Wide(TheFiles().main).c_str(), nullptr);
  for (auto _ : state) {
    if (!policy.GenerateSupportedAvKeywordSet() ||
        policy.supportedAvKeywordSet.size() != size_t{kProducts} * kKeywords)
      state.SkipWithError("keyword set incomplete");
  }
  state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_GenerateKeywordSet)->Unit(benchmark::kMillisecond);

// Claimed counts beside the same sections claiming what they hold: the keys in the file decide
// the cost (10^8 lookups, 9 to 14 seconds, when every claimed keyword was looked up).
void ParseListOfOneKeywordSections(benchmark::State& state, const std::string& list) {
  const std::u16string path = TheFiles().Wide(list);
  for (auto _ : state) {
    CQENPolicy policy;
    if (!policy.ParseSupportedAVListFile(path.c_str(), false) ||
        policy.supportedAvList.size() != kProducts)
      state.SkipWithError("list not parsed");
  }
  state.SetItemsProcessed(state.iterations() * kProducts);
}

void BM_ListOfSectionsClaimingOneKeyword(benchmark::State& state) {
  ParseListOfOneKeywordSections(state, TheFiles().honestList);
}
BENCHMARK(BM_ListOfSectionsClaimingOneKeyword)->Unit(benchmark::kMillisecond);

void BM_ListOfSectionsClaiming10000Keywords(benchmark::State& state) {
  ParseListOfOneKeywordSections(state, TheFiles().claimingList);
}
BENCHMARK(BM_ListOfSectionsClaiming10000Keywords)->Unit(benchmark::kMillisecond);

// 21 bytes claiming 10,000 sections: each one absent is looked up and logged as a bad CRC.
void BM_ListClaiming10000Sections(benchmark::State& state) {
  const std::u16string path = TheFiles().Wide(TheFiles().claimingCount);
  for (auto _ : state) {
    CQENPolicy policy;
    if (!policy.ParseSupportedAVListFile(path.c_str(), false)) state.SkipWithError("not parsed");
  }
  state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_ListClaiming10000Sections)->Unit(benchmark::kMillisecond);

}  // namespace
