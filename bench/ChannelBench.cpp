// The channel: a post with a block and its collection by probe then fetch, against a floor of
// malloc, memcpy and free; and the pool alone against malloc and free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/QENBase.h"
#include "module/Buffer.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tools/host/Host.h"

namespace {

using namespace corvalelib;

void BM_PostProbeFetch(benchmark::State& state) {
  sim::Reset();
  CQENBase module;  // no log installed: the channel's cost alone
  host::StartQueue();
  // The loop posts and takes messages on one thread, so this thread is named as the receiver
  // before the first post.
  module.SetReciveThreadID(platform::GetCurrentThreadId());
  const std::vector<char> payload(state.range(0), 'x');
  // Sized to the payload and made before the loop, so the fetch has room for the whole block and
  // no allocation of this buffer is timed.
  std::vector<char> buffer(payload.size());
  uint32_t length = 0;
  host::Message message;
  for (auto _ : state) {
    module.NotifyCorvale(kMessageEnforcement, kCommandReport, payload.data(),
                         static_cast<uint32_t>(payload.size()));
    host::TakeMessage(&message);
    const uint32_t number = QEN_MessageNumber(message.wParam);
    // The probe passes neither buffer nor length; the fetch after it uses the same message number.
    module.GetModuleData(number, nullptr, 0, nullptr);
    module.GetModuleData(number, buffer.data(), static_cast<uint32_t>(buffer.size()), &length);
  }
  // The payload counts once per iteration, though it is both posted and fetched: 10 iterations at
  // 1024 give 10,240 bytes.
  state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_PostProbeFetch)->Arg(64)->Arg(1024)->Arg(4087);

void BM_PoolAllocRelease(benchmark::State& state) {
  sim::Reset();
  ModuleBuffer pool;
  pool.Init({20, 20, 20, 10, 2});
  for (auto _ : state) {
    GlobalBufferNode* node = pool.Alloc(static_cast<uint32_t>(state.range(0)));
    benchmark::DoNotOptimize(node->data);
    // The node names its own owner, and going back before the next Alloc keeps one block out at a
    // time.
    ModuleBuffer::ReleaseBuffer(node->owner, node);
  }
}
BENCHMARK(BM_PoolAllocRelease)->Arg(64)->Arg(4087);

void BM_FloorMallocCopyFree(benchmark::State& state) {
  const std::vector<char> payload(state.range(0), 'x');
  for (auto _ : state) {
    void* block = std::malloc(payload.size());
    std::memcpy(block, payload.data(), payload.size());
    // Without this the compiler could drop the unused block, and the copy with it.
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_FloorMallocCopyFree)->Arg(64)->Arg(1024)->Arg(4087);

}  // namespace
