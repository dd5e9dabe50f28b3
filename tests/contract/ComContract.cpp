#include <gtest/gtest.h>

#include <thread>

#include "platform/Com.h"
#include "platform/Types.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

// Each thread has its own apartment: the first initialisation on a thread gives S_OK, every
// further one S_FALSE, and another thread starts again from S_OK.
TEST(ComContract, InitialisesOncePerThread) {
  contract::ResetPlatform();
  auto twice = [] {
    const int32_t first = CoInitialize();
    const int32_t second = CoInitialize();
    return std::pair(first, second);
  };
  std::pair<int32_t, int32_t> results[2];
  for (auto& result : results) std::thread([&] { result = twice(); }).join();
  for (const auto& [first, second] : results) {
    EXPECT_EQ(kSOk, first);
    EXPECT_EQ(kSFalse, second);
  }
}

}  // namespace
