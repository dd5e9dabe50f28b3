// QEN.dll on a server edition (the test prefix reports one to this program): it loads, says
// it is not supported and stays inert.
#include <gtest/gtest.h>

#include "QEN.h"
#include "tests/support/win32/QenDll.h"

namespace {

TEST(ServerGateTest, ExportsStayInert) {
  OSVERSIONINFOEXW version{};
  // The size tells GetVersionExW that the longer structure, the one with wProductType, is passed.
  version.dwOSVersionInfoSize = sizeof(version);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)));
  ASSERT_EQ(VER_NT_SERVER, version.wProductType) << "the prefix must report a server edition";
  // Lines of earlier runs would otherwise satisfy the searches below or spoil the checks for
  // absent lines.
  DeleteLog();
  {
    // The inner block ends this object before the log is read, so the checks cover its end too.
    QenDll dll;
    ASSERT_TRUE(dll.Loaded());
    // Without a queue no message could arrive, and the empty queue checked below would prove
    // nothing.
    CreateThreadQueue();
    dll.setReciveThreadId(GetCurrentThreadId());
    dll.notifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 65536, 0);
    dll.notifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 1, 0);
    dll.notifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 2, 0);
    dll.testRule();
    dll.readRule(nullptr, 0);
    MSG msg;
    EXPECT_FALSE(TakeThreadMessage(&msg));
    ModuleVersion record{};
    dll.getModuleVersion(&record);
    EXPECT_EQ(4u, record.major);
    // Starts at 5 so that a zero shows the call wrote it. For the same unknown number the two
    // exports return different results, 0 and -1.
    uint32_t length = 5;
    EXPECT_EQ(0, dll.getModuleData(2, nullptr, 0, &length));
    EXPECT_EQ(0u, length);
    length = 5;
    EXPECT_EQ(-1, dll.getModuleDataFromFile(2, nullptr, 0, &length));
    EXPECT_EQ(0u, length);
  }
  const std::string log = ReadLog();
  EXPECT_NE(std::string::npos, log.find("\tQenMod is not supported on windows server edition!\r\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("\tmsgid = 2 was not found!\r\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("Initialize QEN Module!")) << log;
  EXPECT_EQ(std::string::npos, log.find("QenMod Stopped!")) << log;
}

}  // namespace
