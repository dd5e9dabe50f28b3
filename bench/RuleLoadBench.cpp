// A rule load of the large set (10,000 legal products, 80,000 keywords) on the sim, beside
// what it cannot avoid, measured in the same run: the INI reader over the same two files, and
// the same log lines written to the same file sink (the two kinds it writes 10,000 times each
// from their own sites, with the same texts; the dozen others are left out). The load's
// log_bytes and the parts' log_bytes show that the sink was given as much.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "QEN.h"
#include "bench/LargePolicy.h"
#include "common/ini/IniDocument.h"
#include "common/log/CorvaleLog.h"
#include "common/text/TextConvert.h"
#include "engine/QENBase.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/TempRoot.h"
#include "tools/host/Host.h"

namespace {

using namespace corvalelib;

constexpr char16_t kMainPath[] = u"C:\\policy\\nacpolicy.ini";
constexpr char16_t kListPath[] = u"C:\\policy\\avlist.ini";

// The sim on a folder of its own, the two files in C:\policy, the module's log to its file.
struct RuleLoadFixture {
  RuleLoadFixture() {
    sim::SetFileRoot(root.Path().string());
    sim::Reset();
    for (const auto& [path, text] : {std::pair{kMainPath, bench::LargeMainPolicy()},
                                     std::pair{kListPath, bench::LargeAvList()}}) {
      const std::filesystem::path host = sim::HostPath(path);
      std::filesystem::create_directories(host.parent_path());
      std::ofstream(host, std::ios::binary | std::ios::trunc) << text;
    }
    SetupLogging(log);
    InstallModuleLog(&log);
  }
  ~RuleLoadFixture() { InstallModuleLog(nullptr); }
  // The bytes of the log's file so far; its rollover empties it now and then.
  uintmax_t LogBytes() const {
    std::error_code ignored;
    const uintmax_t size =
        std::filesystem::file_size(sim::HostPath(config.GetLogFilePath()), ignored);
    return size == static_cast<uintmax_t>(-1) ? 0 : size;
  }

  TempRoot root{"bench-load"};
  CommonConfig config;
  CommonLog log{&config};
};

RuleFileEntry Entry(const char16_t* path) {
  RuleFileEntry entry{};
  std::u16string_view(path).copy(entry.path, std::size(entry.path) - 1);
  return entry;
}

// Grows of the log file, taken around each iteration outside the timing.
struct LogGrowth {
  uintmax_t bytes = 0;
  int64_t rounds = 0;
  void Add(uintmax_t before, uintmax_t after) {
    if (after < before) return;  // rolled over in between: not counted
    bytes += after - before;
    ++rounds;
  }
  void Report(benchmark::State& state) const {
    state.counters["log_bytes"] = rounds ? static_cast<double>(bytes) / rounds : 0;
  }
};

void BM_ReadRuleLargeSet(benchmark::State& state) {
  RuleLoadFixture fixture;
  CQENBase module;
  host::StartQueue();
  module.SetReciveThreadID(platform::GetCurrentThreadId());
  const RuleFileEntry entries[] = {Entry(kMainPath), Entry(kListPath)};
  host::Message message;
  LogGrowth growth;
  for (auto _ : state) {
    const uintmax_t before = fixture.LogBytes();
    module.ReadRule(entries, 2);
    state.PauseTiming();
    growth.Add(before, fixture.LogBytes());
    if (module.LegalKeywords().KeywordCount() !=
        size_t{bench::kLargeProducts} * bench::kLargeKeywords)
      state.SkipWithError("keyword set incomplete");
    // The load's enforcement notice, fetched as a host does, so the pool never fills.
    while (host::TakeMessage(&message)) {
      module.GetModuleData(QEN_MessageNumber(message.wParam), nullptr, 0, nullptr);
    }
    state.ResumeTiming();
  }
  growth.Report(state);
  state.SetItemsProcessed(state.iterations() * bench::kLargeProducts);
}
BENCHMARK(BM_ReadRuleLargeSet)->Unit(benchmark::kMillisecond);

// What the load cannot avoid: both files through the INI reader ...
void BM_ReadRulePartReadFiles(benchmark::State& state) {
  RuleLoadFixture fixture;
  for (auto _ : state) {
    for (const char16_t* path : {kMainPath, kListPath}) {
      IniDocument doc;
      if (doc.LoadFile(std::u16string_view(path)) != 0) state.SkipWithError("LoadFile failed");
      benchmark::DoNotOptimize(doc.Sections().Count());
    }
  }
  state.SetItemsProcessed(state.iterations() * bench::kLargeProducts);
}
BENCHMARK(BM_ReadRulePartReadFiles)->Unit(benchmark::kMillisecond);

// ... and its 20,000 product lines to the same sink, from the sites that write them.
void BM_ReadRulePartLogLines(benchmark::State& state) {
  RuleLoadFixture fixture;
  std::vector<std::u16string> names;
  for (int p = 0; p < bench::kLargeProducts; ++p)
    names.push_back(AnsiToWide(bench::LargeProductName(p).c_str()));
  const LogSite added{
      u""
      "src/policy/ConfigParser.cpp",
      u"CQENPolicy::ParseSupportedAVListFile", 217};
  const LogSite legal{
      u""
      "src/policy/ConfigParser.cpp",
      u"CQENPolicy::GenerateSupportedAvKeywordSet", 249};
  LogGrowth growth;
  for (auto _ : state) {
    const uintmax_t before = fixture.LogBytes();
    for (int p = 0; p < bench::kLargeProducts; ++p) {
      QEN_LOG_AT(added, kLogDetail, u"Add AV Name:%s Crc:%u Keywords:%u\n", names[p],
                 static_cast<uint32_t>(100000 + p), static_cast<uint32_t>(bench::kLargeKeywords));
    }
    for (int p = 0; p < bench::kLargeProducts; ++p)
      QEN_LOG_AT(legal, kLogDetail, u"Legal AV:%s\n", names[p]);
    state.PauseTiming();
    growth.Add(before, fixture.LogBytes());
    state.ResumeTiming();
  }
  growth.Report(state);
  state.SetItemsProcessed(state.iterations() * bench::kLargeProducts);
}
BENCHMARK(BM_ReadRulePartLogLines)->Unit(benchmark::kMillisecond);

}  // namespace
