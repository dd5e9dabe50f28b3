/*
 * Checks that RunProcess returns false for command lines it cannot run, which last error it
 * leaves, and whether it touches the caller's exit code.
 */
#include <string>

#include "common/ProcessRunner.h"
#include "platform/LastError.h"
#include "tests/support/CoreTest.h"

using namespace corvalelib;

namespace {

class ProcessRunnerTest : public CoreTest {};

TEST_F(ProcessRunnerTest, RefusesWhatItCannotRun) {
  // Fills the limit with text alone, so the terminator falls just outside it.
  const std::u16string tooLong(kMaxCommandLineChars, u'a');
  std::u16string missing = PathOf(u"none.exe");
  missing.insert(0, 1, u'"').append(u"\" a b");
  struct Case {
    const char* name;
    const char16_t* line;
    uint32_t error;
    uint32_t exitCode;  // 777: untouched
  };
  const Case cases[] = {
      {"null", nullptr, platform::kErrorInvalidParameter, 777},
      {"empty", u"", platform::kErrorInvalidParameter, 777},
      {"no terminator within 32768", tooLong.c_str(), static_cast<uint32_t>(platform::kEInvalidArg),
       0},
      {"missing program", missing.c_str(), platform::kErrorFileNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The odd start value tells an exit code left alone from one set to 0: null and empty lines
    // leave it, the other two clear it.
    uint32_t exitCode = 777;
    platform::SetLastError(0);
    EXPECT_FALSE(RunProcess(c.line, nullptr, platform::kInfinite, &exitCode));
    EXPECT_EQ(c.error, platform::GetLastError());
    EXPECT_EQ(c.exitCode, exitCode);
  }
  // One character less is a line the system is asked to run.
  uint32_t exitCode = 777;
  // With its terminator this line just fits. It still fails, as no such program exists, but with
  // an error other than that for an overlong line.
  EXPECT_FALSE(RunProcess(tooLong.substr(1).c_str(), nullptr, platform::kInfinite, &exitCode));
  EXPECT_NE(static_cast<uint32_t>(platform::kEInvalidArg), platform::GetLastError());
  EXPECT_EQ(0u, exitCode);
}

}  // namespace
