#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/SharedMemory.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

// Admins and the system in full, interactive users may map it to read and write.
constexpr char16_t kDescriptor[] = u"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;IU)";

class SharedMemoryContract : public testing::Test {
 protected:
  void SetUp() override {
    contract::ResetPlatform();
    // A name of this run's own: a Windows machine may still hold an earlier run's mapping.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (char c : std::to_string(stamp)) name += static_cast<char16_t>(c);
    name = u"QenContract-" + name;
  }
  std::u16string name;
};

TEST_F(SharedMemoryContract, ANewMappingIsZeroFilledAndAnOpenedOneSharesIt) {
  SetLastError(1234);
  UniqueMapping created(CreateFileMapping(name.c_str(), 12, kDescriptor));
  ASSERT_TRUE(created) << GetLastError();
  EXPECT_EQ(kErrorSuccess, GetLastError());
  UniqueMappedView first(MapViewOfFile(created.get(), 12));
  ASSERT_TRUE(first) << GetLastError();
  EXPECT_EQ(std::string(12, '\0'), std::string(static_cast<const char*>(first.get()), 12));
  std::memcpy(first.get(), "written once", 12);

  // The writer's mapping, opened by name: a handle and a view of their own, the same bytes.
  UniqueMapping opened(CreateFileMapping(name.c_str(), 12, kDescriptor));
  ASSERT_TRUE(opened) << GetLastError();
  EXPECT_EQ(kErrorAlreadyExists, GetLastError());
  EXPECT_NE(created.get(), opened.get());
  UniqueMappedView second(MapViewOfFile(opened.get(), 12));
  ASSERT_TRUE(second) << GetLastError();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ("written once", std::string(static_cast<const char*>(second.get()), 12));
  static_cast<char*>(second.get())[0] = 'W';
  EXPECT_EQ('W', static_cast<const char*>(first.get())[0]);

  UniqueMapping reopened(OpenFileMapping(name.c_str()));
  ASSERT_TRUE(reopened) << GetLastError();
  UniqueMappedView third(MapViewOfFile(reopened.get(), 12));
  ASSERT_TRUE(third) << GetLastError();
  EXPECT_EQ("Written once", std::string(static_cast<const char*>(third.get()), 12));
}

// Kernel object names keep their case; the last handle takes the name with it.
TEST_F(SharedMemoryContract, NamesAreCaseSensitiveAndGoWithTheLastHandle) {
  {
    UniqueMapping mapping(CreateFileMapping(name.c_str(), 12, kDescriptor));
    ASSERT_TRUE(mapping);
    std::u16string other = name;
    other[0] = u'q';
    UniqueMapping otherCase(CreateFileMapping(other.c_str(), 12, kDescriptor));
    ASSERT_TRUE(otherCase);
    EXPECT_EQ(kErrorSuccess, GetLastError());
    SetLastError(0);
    EXPECT_FALSE(OpenFileMapping((name + u"-none").c_str()));
    EXPECT_EQ(kErrorFileNotFound, GetLastError());
  }
  SetLastError(0);
  EXPECT_FALSE(OpenFileMapping(name.c_str()));
  EXPECT_EQ(kErrorFileNotFound, GetLastError());
  UniqueMapping again(CreateFileMapping(name.c_str(), 12, kDescriptor));
  ASSERT_TRUE(again);
  EXPECT_EQ(kErrorSuccess, GetLastError());
}

TEST_F(SharedMemoryContract, RefusesWhatItCannotMake) {
  SetLastError(0);
  EXPECT_FALSE(CreateFileMapping(name.c_str(), 0, kDescriptor));
  EXPECT_EQ(kErrorInvalidParameter, GetLastError());
  // A malformed descriptor: Windows says ERROR_INVALID_PARAMETER, Wine names what is wrong.
  for (const char16_t* descriptor : {u"D:P(A;;GA;;;SY", u"D:(Q;;GA;;;SY)", u"D:(A;;GA;;)"}) {
    SCOPED_TRACE(testing::Message() << std::u16string_view(descriptor).size());
    SetLastError(0);
    EXPECT_FALSE(CreateFileMapping(name.c_str(), 12, descriptor));
    EXPECT_NE(kErrorSuccess, GetLastError());
  }
  SetLastError(0);
  EXPECT_FALSE(MapViewOfFile(nullptr, 12));
  EXPECT_EQ(kErrorInvalidHandle, GetLastError());
  UniqueMapping mapping(CreateFileMapping(name.c_str(), 12, kDescriptor));
  ASSERT_TRUE(mapping);
  SetLastError(0);
  EXPECT_FALSE(MapViewOfFile(mapping.get(), 65536));
  EXPECT_EQ(kErrorAccessDenied, GetLastError());
}

// A view of no length is the whole mapping; an address inside a view unmaps all of it.
TEST_F(SharedMemoryContract, UnmapsTheViewAnAddressLiesIn) {
  UniqueMapping mapping(CreateFileMapping(name.c_str(), 12, kDescriptor));
  ASSERT_TRUE(mapping);
  char* whole = static_cast<char*>(MapViewOfFile(mapping.get(), 0));
  ASSERT_TRUE(whole) << GetLastError();
  whole[4095] = 'x';  // the mapping's whole page
  EXPECT_TRUE(UnmapViewOfFile(whole + 4));
  SetLastError(0);
  EXPECT_FALSE(UnmapViewOfFile(whole));
  EXPECT_EQ(kErrorInvalidAddress, GetLastError());
}

// The descriptor a mapping is made with is the one it keeps: the trustees it names and no other.
TEST_F(SharedMemoryContract, KeepsItsDescriptor) {
  UniqueMapping mapping(CreateFileMapping(name.c_str(), 12, kDescriptor));
  ASSERT_TRUE(mapping);
  EXPECT_EQ(u"SY BA IU", contract::MappingTrustees(name));
}

}  // namespace
