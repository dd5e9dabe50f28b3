// QEN.dll's engine as a host drives it: the report date from the registry, a policy folder
// loaded through ReadRule, the user-key record it maps.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "QEN.h"
#include "common/DateValue.h"
#include "tests/contract/Environment.h"
#include "tests/support/PolicyFolder.h"
#include "tests/support/win32/QenDll.h"
#include "tests/support/win32/TestServices.h"

using corvalelib::DateValue;

namespace {

// SetUp wipes this machine-wide key before each test, so run these tests only where its values can
// be lost. Tests write what the DLL should find here before they call Start.
constexpr wchar_t kCorvaleKey[] = L"Software\\Quillon\\Corvale";

// Owners of what the tests open through Windows itself, closed on every way out of a test.
template <auto Close>
struct Closer {
  // A template because the owners below hold different pointer types: the service API's opaque
  // struct and plain void.
  template <class T>
  void operator()(T* object) const {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed open, which gives null
    // for the handles used here, is never passed to the closing function.
    Close(object);
  }
};
using ServiceOwner = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, Closer<&CloseServiceHandle>>;
using KernelOwner = std::unique_ptr<void, Closer<&CloseHandle>>;
using LocalOwner = std::unique_ptr<void, Closer<&LocalFree>>;

// Loading is kept out of SetUp: a test prepares the registry or a service first, then calls Start,
// because the DLL reads its stored state as it loads.
class DllEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both results are ignored, since the key may not exist yet. Without this a date left by an
    // earlier run could satisfy a later test.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kCorvaleKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kCorvaleKey);
    // The tests search the whole log for their lines, so lines of an earlier test must not be
    // there to match.
    DeleteLog();
  }
  // Loads the DLL and hands it this thread, whose queue it posts to.
  void Start() {
    dll.emplace();
    ASSERT_TRUE(dll->Loaded()) << dll->LoadError();
    // Windows refuses to post to a thread that has no message queue, so the queue must exist
    // before the DLL learns the thread id.
    CreateThreadQueue();
    // Leftovers of earlier tests go before the id is handed over, so a message taken later comes
    // from this DLL instance.
    DropThreadMessages();
    dll->setReciveThreadId(GetCurrentThreadId());
  }
  // Also runs after a failed assertion; when Start was never called the optional is empty and
  // reset does nothing.
  void TearDown() override { dll.reset(); }

  // Reads a date the DLL stored as the raw eight bytes of a double in a REG_QWORD value. A missing
  // value, another type or another size all give nullopt.
  static std::optional<double> StoredDate(const wchar_t* name) {
    double date = 0;
    DWORD type = 0;
    DWORD size = sizeof(date);
    // RRF_RT_ANY lets every type through, so the type is compared by hand; data larger than eight
    // bytes already fails the call.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kCorvaleKey, name, RRF_RT_ANY, &type, &date, &size) !=
            ERROR_SUCCESS ||
        type != REG_QWORD || size != sizeof(date))
      return std::nullopt;
    return date;
  }

  std::optional<QenDll> dll;
};

TEST_F(DllEngineTest, InitialisationReadsTheReportDate) {
  // This is about 45356.4167 as a date: day 45356 for 5 March 2024 and 10/24 for the hour. The log
  // line expected below shows the day alone.
  const double date = DateValue::FromFields(2024, 3, 5, 10, 0, 0).GetDate();
  // Must come before Start, as the date is read during initialisation.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, kCorvaleKey, L"QenReportDate",
                                           REG_QWORD, &date, sizeof(date)));
  Start();
  const std::string line = LogLineWith("\tLoad last report date:2024-03-05\r\n");
  EXPECT_NE(std::string::npos, line.find("[D] QENBase.cpp:")) << ReadLog();
  EXPECT_NE(std::string::npos, line.find("(CQENBase::LoadLastReportDate){")) << line;
}

TEST_F(DllEngineTest, ReadRuleLoadsAPolicyFolder) {
  // Wine has no Security Center service: the tests' own service stands in for it, stopped.
  const std::wstring securityCenter = L"wscsvc";
  // True only if the manager opens and knows the service. The lambda closes both handles before
  // the test installs its own service under the same name.
  const bool hasOwn = [&] {
    const ServiceOwner manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    return manager && ServiceOwner(OpenServiceW(manager.get(), securityCenter.c_str(),
                                                SERVICE_QUERY_STATUS)) != nullptr;
  }();
  // A real service is never replaced or started by this test; the test steps aside instead.
  if (hasOwn) GTEST_SKIP() << "this Windows has its own Security Center service";
  testservice::Installed installed(securityCenter);
  ASSERT_TRUE(testservice::Install(securityCenter, L"QEN engine test service", SERVICE_DEMAND_START,
                                   false));
  Start();

  const std::filesystem::path folder = std::filesystem::path(QEN_TEST_DATA_DIR) / "policy/full";
  std::vector<RuleFileEntry> entries;
  for (const char* name :
       {"nacpolicy.ini", "latentrule.ini", "avlist.ini", "customavlist.ini", "notes.txt"}) {
    const std::u16string path = PolicyFolder::SeamPath(std::filesystem::absolute(folder / name));
    RuleFileEntry entry{};
    // Strictly less, because the copy below leaves out the terminator: the zeroed entry supplies
    // it, and needs one free character for that.
    ASSERT_LT(path.size(), std::size(entry.path));
    std::memcpy(entry.path, path.data(), path.size() * sizeof(char16_t));
    entries.push_back(entry);
  }
  dll->readRule(entries.data(), static_cast<uint32_t>(entries.size()));

  MSG msg{};
  ASSERT_TRUE(TakeThreadMessage(&msg));
  EXPECT_EQ(1327u, msg.message);
  EXPECT_EQ(0x06, msg.lParam);  // command 6, no data
  // Five files in one call lead to a single message, not one per file.
  EXPECT_FALSE(TakeThreadMessage(&msg));

  // Where a full path is logged, the text stops at the drive, Z:, which is where Wine shows the
  // Unix root; the rest depends on where the test data lies.
  const char* lines[] = {
      "\tParse Main Policy Config:nacpolicy.ini\r\n",
      "\tParse Latent Rules:Z:",
      "\tParse Supported AvList Config:avlist.ini\r\n",
      "\tParse Supported Custom AvList Config:customavlist.ini\r\n",
      "\tUnknown Config file:notes.txt(Z:",
      "\tTry Repair Security Center Service!\r\n",
  };
  for (const char* text : lines) {
    SCOPED_TRACE(text);
    const std::string line = LogLineWith(text);
    EXPECT_NE(std::string::npos, line.find("] QENBase.cpp:")) << ReadLog();
    EXPECT_NE(std::string::npos, line.find("(CQENBase::OnReadRule){")) << line;
  }
  EXPECT_NE("", LogLineWith("\tLegal AV:Sentinel Antivirus\r\n"));
  EXPECT_NE("", LogLineWith("\tSC service started!\r\n"));
  const std::optional<double> checked = StoredDate(L"QenSCCheckDate");
  ASSERT_TRUE(checked.has_value());
  // The casts drop the fraction, which is the time of day and has moved on since the DLL stored
  // its date.
  EXPECT_EQ(static_cast<int>(DateValue::Now().GetDate()), static_cast<int>(*checked));
}

// The record the user-key component writes: mapped at load, open to that writer (the
// interactive user) for writing, not to everyone.
TEST_F(DllEngineTest, TheUserKeyRecordAdmitsItsWriter) {
  Start();
  // Opening by name proves that the mapping exists and that its access list grants this process
  // write access. No view is mapped.
  const KernelOwner writer(OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"NacLumoInformation"));
  ASSERT_TRUE(writer) << GetLastError();
  // Reading the access list needs READ_CONTROL, which FILE_MAP_WRITE does not include, hence a
  // second handle.
  const KernelOwner mapping(OpenFileMappingW(READ_CONTROL, FALSE, L"NacLumoInformation"));
  ASSERT_TRUE(mapping) << GetLastError();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(DWORD{ERROR_SUCCESS},
            GetSecurityInfo(mapping.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor));
  // GetSecurityInfo allocates the descriptor and leaves it to the caller to release with
  // LocalFree; the same holds for the text below.
  const LocalOwner descriptorOwner(descriptor);
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
  const LocalOwner textOwner(text);
  // SDDL abbreviations: local system, built-in administrators and the interactive user. Everyone
  // would appear as WD, and an added or lost trustee fails the comparison.
  EXPECT_EQ(u"SY BA IU", contract::TrusteesOf(reinterpret_cast<const char16_t*>(text)));
}

}  // namespace
