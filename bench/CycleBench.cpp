// One TestRule cycle of the module on the sample policy and the sample Security Center (one
// product in root\SecurityCenter, two in root\SecurityCenter2, a firewall product, Windows
// Firewall off: a violation, found anew by every cycle), and beside it the floor: the WMI and
// firewall calls the cycle makes against the same simulated Security Center, made directly
// (CycleCalls.h). The cycle's messages are collected as a host collects them, inside the loop.
// The cycle runs twice: with its log lines (/1), and with the log set to write none (/0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "QEN.h"
#include "bench/CycleCalls.h"
#include "common/log/CorvaleLog.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/TempRoot.h"
#include "tools/host/Host.h"

namespace {

// The simulated machine with the sample Security Center, reachable from this thread.
struct SimMachine {
  SimMachine() {
    sim::SetFileRoot(root.Path().string());
    sim::Reset();
    sim::MapDrive(u'Z', "/");
    platform::CoInitialize();
    script.emplace();
    cyclebench::ScriptSampleSecurityCenter(*script);
    served = script->ServeThisThread();
  }
  ~SimMachine() {
    served.reset();
    script.reset();
    sim::Reset();
  }
  TempRoot root{"bench-cycle"};
  std::optional<sctest::SecurityCenterScript> script;  // made on the machine after its reset
  std::unique_ptr<sctest::SecurityCenterScript::ThreadServer> served;
};

// The queries each iteration ran, as a counter beside the time: both sides run the same ones.
class QueryCounter {
 public:
  explicit QueryCounter(sctest::SecurityCenterScript& script) {
    script.OnQuery([this](std::u16string_view) { ++count; });
  }
  void Report(benchmark::State& state) const {
    state.counters["queries"] =
        benchmark::Counter(static_cast<double>(count) / static_cast<double>(state.iterations()));
  }

 private:
  size_t count = 0;
};

void BM_TestRuleCycle(benchmark::State& state) {
  SimMachine machine;
  host::StartQueue();
  const host::Module module;
  if (!module.Loaded()) return state.SkipWithError("module not loaded");
  module.setReciveThreadId(platform::GetCurrentThreadId());
  module.notifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 7, 0);
  std::vector<RuleFileEntry> entries;
  for (const auto& file : std::filesystem::directory_iterator(QEN_SOURCE_DIR "/samples/policy")) {
    const std::u16string path = u"Z:" + file.path().u16string();
    RuleFileEntry entry{};
    std::copy_n(path.begin(), std::min<size_t>(path.size(), 259), entry.path);
    entries.push_back(entry);
  }
  module.readRule(entries.data(), static_cast<uint32_t>(entries.size()));
  module.testRule();  // the first cycle connects and raises the violation
  cyclebench::Collect(module);
  // 0: the log set to write nothing, which parts the cycle's own work from its log lines.
  if (state.range(0) == 0)
    corvalelib::ModuleLog()->Config()->Setup(corvalelib::kLogNone, corvalelib::kProviderFile,
                                             u"QEN.log", u"QEN");
  const QueryCounter queries(*machine.script);
  for (auto _ : state) {
    module.testRule();
    cyclebench::Collect(module);
  }
  queries.Report(state);
  module.notifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
}
BENCHMARK(BM_TestRuleCycle)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_CycleComCallsFloor(benchmark::State& state) {
  SimMachine machine;
  cyclebench::CycleCalls calls;
  if (!calls.Connect()) return state.SkipWithError("not connected");
  const QueryCounter queries(*machine.script);
  for (auto _ : state) benchmark::DoNotOptimize(calls.Run());
  queries.Report(state);
}
BENCHMARK(BM_CycleComCallsFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
