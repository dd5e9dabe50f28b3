#include <gtest/gtest.h>

#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/SharedMemory.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

class HandleContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }
};

uint32_t LastErrorOf(bool closed) { return closed ? kErrorSuccess : GetLastError(); }

// Each close refuses a null handle with Windows' code: RegCloseKey returns it and leaves the last
// error alone, the others leave it as the last error. (A closed handle is not tried: Windows
// hands its value out again, and the close would end someone else's handle.)
TEST_F(HandleContract, ClosingNoHandleFails) {
  struct Case {
    const char* name;
    uint32_t (*close)();  // gives the error
    uint32_t error;
  };
  const Case cases[] = {
      {"CloseHandle of no event", [] { return LastErrorOf(CloseHandle(EventHandle{})); },
       kErrorInvalidHandle},
      {"RegCloseKey of no key", [] { return RegCloseKey(nullptr).Value(); }, kErrorInvalidHandle},
      {"CloseServiceHandle of no service", [] { return LastErrorOf(CloseServiceHandle(nullptr)); },
       kErrorInvalidHandle},
      {"UnmapViewOfFile of no view", [] { return LastErrorOf(UnmapViewOfFile(nullptr)); },
       kErrorInvalidAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(1234);
    EXPECT_EQ(c.error, c.close());
  }
  SetLastError(1234);
  RegCloseKey(nullptr);
  EXPECT_EQ(1234u, GetLastError());
}

}  // namespace
