// qen_cycle_bench.exe, for Wine: TestRule cycles of QEN.dll on a policy folder beside the same
// WMI and firewall calls made directly (CycleCalls.h), in one process and on the same scripted
// Security Center, the sample one: rounds of each in turn, the median of each, and their ratio.
//   qen_cycle_bench.exe DLL POLICY-FOLDER [ROUNDS [CYCLES]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QEN.h"
#include "bench/CycleCalls.h"
#include "platform/Com.h"
#include "platform/Thread.h"
#include "tests/support/SecurityCenterScript.h"
#include "tools/host/Host.h"

namespace {

// The clock is read once around the whole loop and the span divided by count, so reading it hardly
// weighs on a single call. The count has to be above zero.
template <class Body>
double MicrosecondsEach(int count, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) body();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / count;
}

// Sorts its own copy, leaving the caller's rounds in order. An even number of values gives the
// upper of the middle two: of 4, index 2, the third smallest. Needs at least one value.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qen_cycle_bench DLL POLICY-FOLDER [ROUNDS [CYCLES]]\n");
    return 2;
  }
  const std::filesystem::path dll(argv[1]);
  const std::filesystem::path folder(argv[2]);
  // atoi gives 0 for text that is no number; both counts must be positive, as the medians and
  // averages rest on them.
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  const int cycles = argc > 4 ? std::atoi(argv[4]) : 500;
  platform::CoInitialize();
  sctest::SecurityCenterScript script;
  cyclebench::ScriptSampleSecurityCenter(script);
  const auto served = script.ServeThisThread();
  size_t queries = 0;
  // One counter serves both sides, so it is set to zero before each timed half and added to that
  // side's total after it.
  script.OnQuery([&](std::u16string_view) { ++queries; });
  host::StartQueue();
  const host::Module module(dll.u16string());
  if (!module.Loaded()) {
    std::fprintf(stderr, "qen_cycle_bench: %s\n", module.LoadError().c_str());
    return 1;
  }
  module.setReciveThreadId(platform::GetCurrentThreadId());
  module.notifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 7, 0);
  std::vector<RuleFileEntry> entries;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    const std::u16string path = std::filesystem::absolute(file.path()).u16string();
    RuleFileEntry entry{};
    // The entry starts zeroed and at most 259 characters go in, so a NUL still follows a path that
    // was cut.
    std::copy_n(path.begin(), std::min<size_t>(path.size(), 259), entry.path);
    entries.push_back(entry);
  }
  module.readRule(entries.data(), static_cast<uint32_t>(entries.size()));
  module.testRule();  // the first cycle connects and raises what it finds
  cyclebench::Collect(module);
  cyclebench::CycleCalls calls;
  if (!calls.Connect()) {
    std::fprintf(stderr, "qen_cycle_bench: the Security Center cannot be reached\n");
    return 1;
  }
  std::vector<double> cycle, floor;
  uint32_t read = 0;
  size_t cycleQueries = 0, floorQueries = 0;
  for (int r = 0; r < rounds; ++r) {
    queries = 0;
    // Collecting the messages is part of the timed cycle; the direct calls have no such step.
    // Taking both in each round spreads any drift in the machine's speed over the two.
    cycle.push_back(MicrosecondsEach(cycles, [&] {
      module.testRule();
      cyclebench::Collect(module);
    }));
    cycleQueries += queries;
    queries = 0;
    floor.push_back(MicrosecondsEach(cycles, [&] { read += calls.Run(); }));
    floorQueries += queries;
  }
  module.notifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
  // With the defaults 5 * 500 = 2500, so 5000 queries print as 2.0. The properties read stay a
  // plain total.
  const double each = static_cast<double>(rounds) * cycles;
  std::printf(
      "TestRule cycle %.1f us, its WMI and firewall calls %.1f us, ratio %.2f (target <= 2; "
      "medians of %d rounds of %d; queries each %.1f and %.1f; %u properties read)\n",
      Median(cycle), Median(floor), Median(cycle) / Median(floor), rounds, cycles,
      static_cast<double>(cycleQueries) / each, static_cast<double>(floorQueries) / each, read);
  // The target is only printed: a ratio above 2 still exits with 0.
  return 0;
}
