// The log's costs: a filtered call (one comparison, nothing formatted), a whole line through
// the file sink, against a floor of formatting with snprintf and writing the bytes with write.
//
// Measured (medians of 7 repetitions, three runs, on the shared 15-core build machine): a line
// to the file 1.29 to 1.36 times the floor (1.3 us against 1.0 us; 2.2 times before), a
// filtered call about 5 ns.
//
// With the rollover the file of a long run is emptied every 20 MiB of the count (about 100,000
// of these lines; no archive password is set here). The line's CPU time stays 1.19 to 1.21 times
// the floor's; its wall time is 1.33 to 1.34 times, because ext4 starts writing back a file that
// was emptied when it is closed, and the next emptying waits for that (about 30 ms). With the
// files on tmpfs (TMPDIR=/dev/shm) the wall time is the CPU time again, 1.18 times the floor.
// The sim now opens a file it empties a second time, so that ext4 no longer writes it back.
// The line without its write took about 200 ns of the 1.3 us; bench/README.md has the parts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/log/CorvaleLog.h"
#include "platform/sim/Sim.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace corvalelib;

struct LogFixture {
  // Without fileOpens the file sink's file cannot be opened, at the start nor at a rollover.
  explicit LogFixture(bool fileOpens = true) {
    sim::SetFileRoot(root.Path().string());
    sim::Reset();
    if (!fileOpens) sim::FailAlways(sim::Op::kCreateFile, platform::kErrorAccessDenied);
    SetupLogging(log);
    InstallModuleLog(&log);
  }
  // The benchmarks after these read files through the sim: none may find it failing.
  ~LogFixture() {
    InstallModuleLog(nullptr);
    sim::ClearFaults();
  }
  TempRoot root{"bench"};
  CommonConfig config;
  CommonLog log{&config};
};

void BM_FilteredCall(benchmark::State& state) {
  LogFixture fixture;
  for (auto _ : state) QEN_LOG(kLogTrace, u"Post message : id = %d, msgid = %d", 1327, 2);
}
BENCHMARK(BM_FilteredCall);

void BM_LineToFile(benchmark::State& state) {
  LogFixture fixture;
  for (auto _ : state)
    QEN_LOG(kLogDetail, u"Add AV Name:%s Crc:%u Keywords:%u\n", u"Sentinel Antivirus", 1001u, 2u);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineToFile);

// The same line with every part but the write: the file sink's file could not be opened, so
// the line is built, converted and counted for the rollover, and then goes nowhere.
void BM_LineNotWritten(benchmark::State& state) {
  LogFixture fixture(false);
  for (auto _ : state)
    QEN_LOG(kLogDetail, u"Add AV Name:%s Crc:%u Keywords:%u\n", u"Sentinel Antivirus", 1001u, 2u);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineNotWritten);

// The floor: format a line of the same shape and append it to a file.
void BM_FloorSnprintfWrite(benchmark::State& state) {
  const std::string path = (ProgramTempRoot().Path() / "floor.log").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0644);
  char line[512];
  for (auto _ : state) {
    const int n = std::snprintf(line, sizeof(line),
                                "%02d%02d-%02d:%02d:%02d\t[%s] %s:%ld(%s){%u}:\tAdd AV Name:%s "
                                "Crc:%u Keywords:%u\r\n",
                                12, 22, 14, 25, 23, "D", "ConfigParser.cpp", 120L,
                                "CQENPolicy::ParseSupportedAVListFile", 4096u, "Sentinel Antivirus",
                                1001u, 2u);
    benchmark::DoNotOptimize(::write(fd, line, n));
  }
  ::close(fd);
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorSnprintfWrite);

}  // namespace
