// QEN.dll loaded and freed 1,000 times by one thread, as a host that reloads the module does:
// the process's handles, free TLS slots and committed memory must stay where they were after the
// first few rounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/win32/Windows.h"

namespace {

// Counted by asking for every handle value: Wine does not count a process's handles.
uint32_t OpenHandles() {
  uint32_t count = 0;
  for (uintptr_t value = 4; value < 0x40000; value += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

// Private committed memory of the whole address space.
uint64_t CommittedBytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof(region)) == sizeof(region);
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
  }
  return total;
}

// TLS slots left to the process, found by taking them all. A slot lost per load leaves a host
// none after about a thousand reloads.
uint32_t FreeTlsSlots() {
  std::vector<DWORD> taken;
  for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
  for (DWORD slot : taken) TlsFree(slot);
  return static_cast<uint32_t>(taken.size());
}

bool LoadAndFree() {
  HMODULE dll = LoadLibraryW(L"QEN.dll");
  return dll && FreeLibrary(dll);
}

TEST(DllReloadTest, ThousandLoadsKeepHandlesTlsSlotsAndMemoryFlat) {
  constexpr int kWarmUpRounds = 10;
  constexpr int kRounds = 1000;
  // Heap blocks and the log's buffers come and go; a leak of a few KiB a round is far above.
  constexpr uint64_t kCommittedSlack = 256 * 1024;
  for (int i = 0; i < kWarmUpRounds; ++i) ASSERT_TRUE(LoadAndFree()) << GetLastError();
  const uint32_t handles = OpenHandles();
  const uint32_t tlsSlots = FreeTlsSlots();
  const uint64_t committed = CommittedBytes();
  for (int i = kWarmUpRounds; i < kRounds; ++i) ASSERT_TRUE(LoadAndFree()) << i;
  const uint32_t handlesAfter = OpenHandles();
  const uint32_t tlsSlotsAfter = FreeTlsSlots();
  const uint64_t committedAfter = CommittedBytes();
  RecordProperty("handles_after_warm_up", static_cast<int>(handles));
  RecordProperty("handles_after_1000", static_cast<int>(handlesAfter));
  RecordProperty("committed_KiB_after_warm_up", static_cast<int>(committed / 1024));
  RecordProperty("committed_KiB_after_1000", static_cast<int>(committedAfter / 1024));
  EXPECT_EQ(handles, handlesAfter);
  EXPECT_EQ(tlsSlots, tlsSlotsAfter);
  EXPECT_LE(committedAfter, committed + kCommittedSlack)
      << (committedAfter - committed) / (kRounds - kWarmUpRounds) << " bytes a round";
}

}  // namespace
