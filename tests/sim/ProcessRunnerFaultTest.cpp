// RunProcess when the system fails it: the creation, the wait or the exit code.
#include <gtest/gtest.h>

#include <string>

#include "common/ProcessRunner.h"
#include "platform/LastError.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

namespace {

class ProcessRunnerFaultTest : public SimTest {};

TEST_F(ProcessRunnerFaultTest, EachFailureIsTheLastError) {
  // Z: stands for the root of the host, so the command line reaches its /bin/sh, which exits with
  // 3.
  sim::MapDrive(u'Z', "/");
  const std::u16string line = u"\"Z:\\bin\\sh\" -c \"exit 3\"";
  struct Case {
    const char* name;
    void (*arrange)();
    bool result;
    uint32_t error;
    uint32_t exitCode;
  };
  // A failed wait is reported as a timeout whatever error the wait itself gave; the other failures
  // keep the system's own error.
  const Case cases[] = {
      {"runs", [] {}, true, 0, 3},
      {"not created", [] { sim::FailNext(sim::Op::kCreateProcess, 1816); }, false, 1816, 0},
      {"wait timed out", [] { sim::TimeOutNextWaits(1); }, false, platform::kErrorTimeout, 0},
      {"wait failed",
       [] { sim::FailNext(sim::Op::kWaitForSingleObject, platform::kErrorInvalidHandle); }, false,
       platform::kErrorTimeout, 0},
      {"no exit code",
       [] { sim::FailNext(sim::Op::kGetExitCodeProcess, platform::kErrorAccessDenied); }, false,
       platform::kErrorAccessDenied, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // A leftover error, so that the 0 expected of a successful run must have been set by
    // RunProcess.
    platform::SetLastError(99);
    // No case expects this value: RunProcess has to write the exit code even when it fails, and
    // then it is 0.
    uint32_t exitCode = 12345;
    EXPECT_EQ(c.result,
              corvalelib::RunProcess(line.c_str(), nullptr, platform::kInfinite, &exitCode));
    EXPECT_EQ(c.error, platform::GetLastError());
    EXPECT_EQ(c.exitCode, exitCode);
  }
}

}  // namespace
