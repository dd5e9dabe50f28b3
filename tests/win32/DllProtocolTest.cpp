// QEN.dll driven through its exports with a real thread message queue.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "QEN.h"
#include "engine/Version.h"
#include "tests/support/win32/QenDll.h"

namespace {

// The DLL is a plain member, so it is loaded before SetUp runs, and googletest builds a new
// fixture for each test. The tests count on that: the first message they take is expected to bear
// number 2.
class DllProtocolTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dll.Loaded()) << dll.LoadError();
    CreateThreadQueue();
    dll.setReciveThreadId(GetCurrentThreadId());
    // Done after the id is handed over, so that anything posted up to then cannot be mistaken for
    // the answer to a test's own call.
    DropThreadMessages();
  }
  // 1328 with 1 then 2: taking control back posts 1327 command 6, without data.
  MSG ToggleReleaseControl() {
    // Both calls are needed for one message: giving control up posts nothing by itself, and the
    // return of control does.
    dll.notifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 1, 0);
    dll.notifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 2, 0);
    MSG msg{};
    // Not an ASSERT, which cannot be used in a function that returns a value. If no message came,
    // the caller gets a zeroed MSG and its own comparisons fail too.
    EXPECT_TRUE(TakeThreadMessage(&msg));
    return msg;
  }

  QenDll dll;
};

TEST_F(DllProtocolTest, VersionRecord) {
  ModuleVersion version{};
  dll.getModuleVersion(&version);
  EXPECT_EQ(uint32_t{QEN_VERSION_MAJOR}, version.major);
  EXPECT_EQ(uint32_t{QEN_VERSION_MINOR}, version.minor);
  EXPECT_EQ(uint32_t{QEN_VERSION_BUILD}, version.build);
  const std::u16string description(version.description);
  // Only the fixed beginning and the closing bracket are compared, as the build time between them
  // changes.
  EXPECT_EQ(0u, description.find(u"杀毒软件检测模块 (Built on ")) << description.size();
  EXPECT_EQ(u')', description.back());
  // A null record must be tolerated; returning from the call is the whole check.
  dll.getModuleVersion(nullptr);
}

// What Explorer and the installers read from the file says the version the export says.
TEST_F(DllProtocolTest, VersionResourceIsTheExportsVersion) {
  ModuleVersion version{};
  dll.getModuleVersion(&version);
  wchar_t path[MAX_PATH];
  // The path is asked of the loaded module, so the resource is read from the very file whose
  // export answered above.
  ASSERT_NE(0u, GetModuleFileNameW(GetModuleHandleW(L"QEN.dll"), path, MAX_PATH));
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_NE(0u, size) << GetLastError();
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data())) << GetLastError();

  // VerQueryValueW returns pointers into block, so block must outlive every use of them.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
  // Two 16-bit parts share each DWORD: major 3 and minor 5 would give 0x00030005. The build takes
  // the high half of the second DWORD, and the fourth part is 0, as in the text below.
  const DWORD high = version.major << 16 | version.minor;
  const DWORD low = version.build << 16;
  EXPECT_EQ(high, fixed->dwFileVersionMS);
  EXPECT_EQ(low, fixed->dwFileVersionLS);
  EXPECT_EQ(high, fixed->dwProductVersionMS);
  EXPECT_EQ(low, fixed->dwProductVersionLS);

  const std::wstring text = std::to_wstring(version.major) + L"." + std::to_wstring(version.minor) +
                            L"." + std::to_wstring(version.build) + L".0";
  // 0409 is US English and 04B0 is code page 1200, Unicode: the string table must be filed under
  // exactly this pair.
  for (const wchar_t* name : {L"\\StringFileInfo\\040904B0\\FileVersion",
                              L"\\StringFileInfo\\040904B0\\ProductVersion"}) {
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), name, reinterpret_cast<void**>(&value), &length))
        << name;
    EXPECT_EQ(text, value) << name;
  }
}

TEST_F(DllProtocolTest, MessagesCarryModuleIdNumberAndCommand) {
  dll.notifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 65535, 0);
  MSG msg = ToggleReleaseControl();
  EXPECT_EQ(1327u, msg.message);
  // The module id fills the high 16 bits and the message number the low 16.
  EXPECT_EQ(0xFFFF0002u, msg.wParam);  // module 65535, number 2
  EXPECT_EQ(0x06, msg.lParam);         // command 6, media 0
  // Number 2 is already used, so the loop starts at 3 and runs through the last number, 32767. The
  // next message shows the count going back to 2, not to 0 or 1.
  for (uint32_t expected = 3; expected <= 32767; ++expected) {
    msg = ToggleReleaseControl();
    ASSERT_EQ(0xFFFF0000u | expected, msg.wParam);
  }
  msg = ToggleReleaseControl();
  EXPECT_EQ(0xFFFF0002u, msg.wParam);
  uint32_t length = 9;
  // Number 2 is the message just taken, so the refusal is due to its lack of data and not to an
  // unknown number. The length must stay at 9, untouched.
  EXPECT_EQ(-1, dll.getModuleData(2, nullptr, 0, &length));  // no block under a media-0 message
  EXPECT_EQ(9u, length);
}

TEST_F(DllProtocolTest, ModuleIdAbove65535StopsAtTheBoundary) {
  dll.notifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 65536, 0);  // must not unwind into the host
  MSG msg = ToggleReleaseControl();
  // 65536 is 0x10000, whose low 16 bits are 0, so the high half of wParam is empty and only number
  // 2 remains.
  EXPECT_EQ(0x00000002u, msg.wParam);  // kept, and only its low 16 bits travel
  const std::string log = ReadLog();
  EXPECT_NE(std::string::npos, log.find("\tmodid = 65536l is no valid!\r\n"));
  // The exception's text, in code page 936.
  EXPECT_NE(std::string::npos, log.find("(NotifyModule){"));
  EXPECT_NE(std::string::npos,
            log.find("\xC4\xA3\xBF\xE9ID\xB2\xBB\xB7\xFB\xBA\xCF\xCD\xA8\xD0"
                     "\xC5\xB9\xE6\xB7\xB6 [Corvale Common Lib, ModuleBase.cpp:"));
}

TEST_F(DllProtocolTest, QueriesWithAndWithoutBuffers) {
  // Starts at 7 so that the 1 expected below can only have been written by the call.
  uint32_t cell = 7;
  dll.notifyModule(1327, reinterpret_cast<uintptr_t>(&cell), 0);
  EXPECT_EQ(1u, cell);
  // Taken after the valid query, so the comparison below covers the call without a cell alone.
  const std::string before = ReadLog();
  dll.notifyModule(1327, 0, 0);  // no cell: nothing to write, nothing posted or logged
  MSG none;
  EXPECT_FALSE(TakeThreadMessage(&none));
  EXPECT_EQ(before, ReadLog());
  char16_t text[16];
  // A marker that shows whether the buffer was written: it must give way to the terminator when 16
  // characters are offered and survive when the size is 0.
  text[0] = u'#';
  dll.notifyModule(CORVALE_NOTIFY_GET_VIOLATE_INFO, reinterpret_cast<uintptr_t>(text), 16);
  EXPECT_EQ(u'\0', text[0]);  // no violation yet: the empty text
  text[0] = u'#';
  dll.notifyModule(CORVALE_NOTIFY_GET_VIOLATE_INFO, reinterpret_cast<uintptr_t>(text), 0);
  EXPECT_EQ(u'#', text[0]);
  // A null buffer with a non-zero size is reported in the log.
  dll.notifyModule(CORVALE_NOTIFY_GET_VIOLATE_INFO, 0, 16);
  const std::string line = LogLineWith("\tCORVALE_NOTIFY_GET_VIOLATE_INFO offer null buffer!");
  EXPECT_NE(std::string::npos, line.find("] ModuleBase.cpp:")) << line;
  EXPECT_NE(std::string::npos, line.find("(corvalelib::CorvaleModule::OnGetViolateInfo){")) << line;
}

}  // namespace
