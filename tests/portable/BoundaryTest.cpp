// Every export stops every exception at the C boundary: it gives its defined result, the blocks
// that wait for the host stay, and the boundary logs what stopped under the export's name,
// unless the log itself is what keeps failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QEN.h"
#include "common/Exception.h"
#include "common/log/CorvaleLog.h"
#include "common/log/LogProvider.h"
#include "dll/LibraryImage.h"
#include "module/HostProtocol.h"
#include "platform/Thread.h"
#include "tests/support/HostedModule.h"

using namespace corvalelib;

namespace {

// No export lets an exception out, to C++ callers too.
static_assert(noexcept(ReadRule(nullptr, 0)));
static_assert(noexcept(NotifyModule(0, 0, 0)));
static_assert(noexcept(GetModuleVersion(nullptr)));
static_assert(noexcept(TestRule()));
static_assert(noexcept(SetReciveThreadID(0)));
static_assert(noexcept(GetModuleData(0, nullptr, 0, nullptr)));
static_assert(noexcept(GetModuleDataFromFile(0, nullptr, 0, nullptr)));

enum class Fault { kLibException, kLibExceptionTrailByte, kBadAlloc, kNotStd, kBrokenLock };

// The current sink of the test: its first line throws the chosen exception; a broken lock
// throws on every line. The lines it is left to write are kept.
class FaultySink : public LogProviderBase {
 public:
  FaultySink(Fault fault, std::vector<std::u16string>* lines) : fault(fault), lines(lines) {}
  int32_t Initialize(LogConfig* attached) override {
    config = attached;
    return 0;
  }
  int32_t Write(const char16_t* text, int32_t) override {
    if (fault == Fault::kBrokenLock)
      throw CorvaleLibLockException("WinMutex::Lock Error!", 6, __FILE__, __LINE__);
    if (!thrown) {
      thrown = true;
      switch (fault) {
        case Fault::kLibException:
          // The source file's name in code page 936 ("检测.cpp"), as the exception keeps it.
          throw LibException(u"内存不足", "D:\\src\\\xBC\xEC\xB2\xE2.cpp", 12);
        case Fault::kLibExceptionTrailByte:
          // "昞.cpp": the character's trail byte is 0x5C, a backslash when read as bytes.
          throw LibException(u"内存不足", "D:\\src\\\x95\x5C.cpp", 12);
        case Fault::kBadAlloc:
          throw std::bad_alloc();
        default:
          throw 42;
      }
    }
    lines->push_back(text);
    return 0;
  }
  void Close() override {}
  int32_t Open() override { return 0; }

 private:
  Fault fault;
  std::vector<std::u16string>* lines;
  bool thrown = false;
};

class BoundaryTest : public testing::Test {
 protected:
  void TearDown() override { LibraryImage::Unload(); }
  static CQENBase& Module() { return LibraryImage::Current()->App().Module(); }
  // Makes a FaultySink the log's current sink.
  static void UseFaultySink(Fault fault, std::vector<std::u16string>* lines) {
    CommonLog* log = ModuleLog();
    ASSERT_EQ(0, log->AddProvider(std::make_unique<FaultySink>(fault, lines), u"faulty"));
    log->Config()->Setup(kLogDetail, 4, u"QEN.log", u"QEN");  // the first id after the three
  }
  static void UseFileSink() {
    ModuleLog()->Config()->Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
  }
};

TEST_F(BoundaryTest, EveryExceptionStopsWithTheExportsResult) {
  // TestRule logs that no rule is loaded; GetModuleData logs a buffer too small for the block
  // (and returns -2 when nothing throws).
  char small[2];
  uint32_t length = 0;
  struct Export {
    const char16_t* name;
    int32_t (*call)(char* buffer, uint32_t* length);
    int32_t result;
  };
  const Export testRule{u"TestRule",
                        [](char*, uint32_t*) {
                          TestRule();
                          return 0;
                        },
                        0};
  const Export getModuleData{
      u"GetModuleData",
      [](char* buffer, uint32_t* length) { return GetModuleData(2, buffer, 2, length); }, -1};
  struct Case {
    const char* name;
    Fault fault;
    const Export& run;
    const char16_t* line;  // what the boundary logs; null: nothing can be logged
  };
  const Case cases[] = {
      {"LibException, void", Fault::kLibException, testRule,
       u"内存不足 [Corvale Common Lib, 检测.cpp:12]"},
      {"LibException, -1", Fault::kLibException, getModuleData,
       u"内存不足 [Corvale Common Lib, 检测.cpp:12]"},
      {"LibException, a source file with a 0x5C trail byte", Fault::kLibExceptionTrailByte,
       testRule, u"内存不足 [Corvale Common Lib, 昞.cpp:12]"},
      {"bad_alloc, void", Fault::kBadAlloc, testRule, u"std::bad_alloc"},
      {"bad_alloc, -1", Fault::kBadAlloc, getModuleData, u"std::bad_alloc"},
      {"not a std::exception, void", Fault::kNotStd, testRule, u"unknown exception"},
      {"not a std::exception, -1", Fault::kNotStd, getModuleData, u"unknown exception"},
      {"broken log lock, void", Fault::kBrokenLock, testRule, nullptr},
      {"broken log lock, -1", Fault::kBrokenLock, getModuleData, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LibraryImage::Load());
    // A refused post drops its block: the record goes to a thread that takes it.
    host::StartQueue();
    SetReciveThreadID(platform::GetCurrentThreadId());
    ASSERT_EQ(0, Module().NotifyCorvale(kMessageReport, kCommandReport, "record", 6));
    std::vector<std::u16string> lines;
    UseFaultySink(c.fault, &lines);
    EXPECT_EQ(c.run.result, c.run.call(small, &length));
    UseFileSink();

    if (c.line) {
      ASSERT_EQ(1u, lines.size());
      const std::u16string& line = lines[0];
      EXPECT_NE(std::u16string::npos, line.find(u"[E] QENApp.cpp:"));
      EXPECT_NE(std::u16string::npos, line.find(u"(" + std::u16string(c.run.name) + u"){"));
      const std::u16string tail = u":\t" + std::u16string(c.line);
      EXPECT_EQ(tail, line.substr(line.size() - std::min(line.size(), tail.size())));
    } else {
      EXPECT_TRUE(lines.empty());
    }
    // The block still waits, whole.
    char record[8] = {};
    ASSERT_EQ(6, GetModuleData(2, nullptr, 0, nullptr));
    ASSERT_EQ(0, GetModuleData(2, record, sizeof(record), &length));
    EXPECT_EQ("record", std::string(record, length));
    LibraryImage::Unload();
  }
}

}  // namespace
