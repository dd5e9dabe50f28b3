/*
 * Pins how the platform's registry calls create, open, write, read and close keys, and which
 * security and rights apply. These calls return their error as a result, and the tests compare its
 * Value instead of the last error. All work is done at or below one key, which the fixture removes
 * before and after each test, so that no test sees what another left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Registry.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

// The fixture removes this key around each test, so it must not name one that holds anything else.
constexpr char16_t kKey[] = u"Software\\Quillon\\QenContract";
constexpr uint32_t kReadWrite = kKeyRead | kKeyWrite;

// SDDL is ASCII.
std::string Ascii(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class RegistryContract : public testing::Test {
 protected:
  void SetUp() override {
    contract::ResetPlatform();
    contract::RemoveRegistryKey(kKey);
  }
  void TearDown() override { contract::RemoveRegistryKey(kKey); }

  static UniqueRegKey Create(const std::u16string& path, uint32_t access = kReadWrite) {
    UniqueRegKey key;
    EXPECT_EQ(kErrorSuccess,
              RegCreateKeyEx(kHkeyLocalMachine, path.c_str(), access, key.put(), nullptr).Value());
    return key;
  }
};

TEST_F(RegistryContract, AMissingKeyIsNotFoundUntilCreatedWithEveryLevel) {
  const std::u16string path = std::u16string(kKey) + u"\\Level\\Leaf";
  UniqueRegKey key;
  EXPECT_EQ(kErrorFileNotFound,
            RegOpenKeyEx(kHkeyLocalMachine, path.c_str(), kReadWrite, key.put()).Value());
  EXPECT_FALSE(key);  // no handle on failure

  uint32_t disposition = 0;
  // One call makes every missing level, here the test key, Level and Leaf, where CreateDirectory
  // makes only the last. The disposition tells a new key from one that was there.
  ASSERT_EQ(
      kErrorSuccess,
      RegCreateKeyEx(kHkeyLocalMachine, path.c_str(), kReadWrite, key.put(), &disposition).Value());
  EXPECT_TRUE(key);
  EXPECT_EQ(kRegCreatedNewKey, disposition);
  ASSERT_EQ(
      kErrorSuccess,
      RegCreateKeyEx(kHkeyLocalMachine, path.c_str(), kReadWrite, key.put(), &disposition).Value());
  EXPECT_EQ(kRegOpenedExistingKey, disposition);

  // Names in any case; a path relative to an open key.
  UniqueRegKey parent;
  ASSERT_EQ(kErrorSuccess, RegOpenKeyEx(kHkeyLocalMachine, u"SOFTWARE\\QUILLON\\qencontract",
                                        kKeyRead, parent.put())
                               .Value());
  EXPECT_EQ(kErrorSuccess, RegOpenKeyEx(parent.get(), u"level\\LEAF", kKeyRead, key.put()).Value());
}

// The module's key is made readable by the system and administrators alone, not with what it
// would inherit from HKEY_LOCAL_MACHINE\Software; a key that exists keeps its security.
TEST_F(RegistryContract, AKeyMadeWithADescriptorHasItsAccessListAndKeepsIt) {
  // P blocks inheritance from above; the entries give full key access (KA) to the local system
  // (SY) and the built-in administrators (BA), and their flags pass it on to subkeys.
  constexpr char16_t kAdminsOnly[] = u"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";
  const std::u16string path = std::u16string(kKey) + u"\\Guarded";
  UniqueRegKey key;
  uint32_t disposition = 0;
  ASSERT_EQ(kErrorSuccess, RegCreateKeyEx(kHkeyLocalMachine, path.c_str(), kReadWrite, key.put(),
                                          &disposition, kAdminsOnly)
                               .Value());
  EXPECT_EQ(kRegCreatedNewKey, disposition);
  const std::u16string dacl = contract::RegistryKeyDacl(path);
  EXPECT_EQ(0u, dacl.find(u"D:P(")) << "protected from inheritance: " << Ascii(dacl);
  EXPECT_EQ(u"SY BA", contract::TrusteesOf(dacl)) << Ascii(dacl);

  // Opened again with another descriptor: the first stays.
  ASSERT_EQ(kErrorSuccess, RegCreateKeyEx(kHkeyLocalMachine, path.c_str(), kReadWrite, key.put(),
                                          &disposition, u"D:P(A;OICI;KA;;;WD)")
                               .Value());
  EXPECT_EQ(kRegOpenedExistingKey, disposition);
  // The second descriptor would let in everyone (WD); the whole list is compared, so a trace of it
  // would show.
  EXPECT_EQ(dacl, contract::RegistryKeyDacl(path));

  // A malformed descriptor makes nothing (Windows gives ERROR_INVALID_PARAMETER, Wine its own
  // code for the fault).
  const std::u16string refused = std::u16string(kKey) + u"\\Refused";
  // The access entry breaks off before its trustee and closing bracket. The open that follows
  // shows that the refusal left no key behind.
  EXPECT_NE(kErrorSuccess, RegCreateKeyEx(kHkeyLocalMachine, refused.c_str(), kReadWrite, key.put(),
                                          nullptr, u"D:(A;;KA;;;")
                               .Value());
  EXPECT_EQ(kErrorFileNotFound,
            RegOpenKeyEx(kHkeyLocalMachine, refused.c_str(), kKeyRead, key.put()).Value());
}

TEST_F(RegistryContract, AValueComesBackWithItsTypeAndSize) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> bytes;
    uint32_t result;  // read into a buffer of eight bytes
  };
  // The type is a label that is not checked against the size: four bytes are stored as a quadword
  // and come back as four. Twenty bytes do not fit the buffer of eight and give kErrorMoreData.
  const Case cases[] = {
      {"a quadword", kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}, kErrorSuccess},
      {"a doubleword", kRegDword, {1, 2, 3, 4}, kErrorSuccess},
      {"a short quadword", kRegQword, {1, 2, 3, 4}, kErrorSuccess},
      {"eight binary bytes", kRegBinary, {1, 2, 3, 4, 5, 6, 7, 8}, kErrorSuccess},
      {"no bytes", kRegNone, {}, kErrorSuccess},
      {"a long text", kRegSz, std::vector<uint8_t>(20, 'a'), kErrorMoreData},
  };
  UniqueRegKey key = Create(kKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto size = static_cast<uint32_t>(c.bytes.size());
    // Wine adds a terminator to a text whose next unit in memory happens to be one; what lies
    // after the bytes here is not.
    std::vector<uint8_t> stored = c.bytes;
    // The size comes from the case's own bytes, so these two lie behind the value in memory but
    // are not stored.
    stored.insert(stored.end(), {'x', 'x'});
    ASSERT_EQ(kErrorSuccess,
              RegSetValueEx(key.get(), u"Value", c.type, stored.data(), size).Value());

    uint32_t type = 0xFFFF;
    uint32_t needed = 0;
    // Without a buffer the call still succeeds and gives the type and the size, so a caller can
    // allocate first.
    EXPECT_EQ(kErrorSuccess, RegQueryValueEx(key.get(), u"value", &type, nullptr, &needed).Value());
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(size, needed);

    uint8_t buffer[8] = {};
    // Goes in as the room in the buffer and comes out as the value's size, even when that does not
    // fit: 8 becomes 20 for the long text.
    uint32_t read = sizeof(buffer);
    type = 0xFFFF;
    EXPECT_EQ(c.result, RegQueryValueEx(key.get(), u"VALUE", &type, buffer, &read).Value());
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(size, read);
    if (c.result == kErrorSuccess) {
      EXPECT_EQ(c.bytes, std::vector<uint8_t>(buffer, buffer + size));
    }
  }
  uint32_t read = 8;
  uint8_t buffer[8];
  EXPECT_EQ(kErrorFileNotFound,
            RegQueryValueEx(key.get(), u"Missing", nullptr, buffer, &read).Value());
}

TEST_F(RegistryContract, AKeyGrantsTheRightsItWasOpenedWith) {
  const uint8_t bytes[8] = {};
  // The unnamed owner lives to the end of the statement, so the key is open during the write. The
  // value has to exist, or the cases that may read would fail for lack of it.
  ASSERT_EQ(kErrorSuccess,
            RegSetValueEx(Create(kKey).get(), u"Value", kRegQword, bytes, sizeof(bytes)).Value());
  struct Case {
    const char* name;
    uint32_t access;
    uint32_t write;
    uint32_t read;
  };
  const Case cases[] = {
      {"read", kKeyRead, kErrorAccessDenied, kErrorSuccess},
      {"write", kKeyWrite, kErrorSuccess, kErrorAccessDenied},
      {"read and write", kReadWrite, kErrorSuccess, kErrorSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueRegKey key;
    // Opening succeeds in each case; a missing right shows only when the handle is used.
    ASSERT_EQ(kErrorSuccess, RegOpenKeyEx(kHkeyLocalMachine, kKey, c.access, key.put()).Value());
    EXPECT_EQ(c.write, RegSetValueEx(key.get(), u"Value", kRegQword, bytes, sizeof(bytes)).Value());
    uint8_t buffer[8];
    uint32_t read = sizeof(buffer);
    EXPECT_EQ(c.read, RegQueryValueEx(key.get(), u"Value", nullptr, buffer, &read).Value());
  }
}

TEST_F(RegistryContract, AClosedKeyIsAnInvalidHandle) {
  UniqueRegKey key = Create(kKey);
  // The raw value is kept because the owner gives it up on reset. No key may be opened before the
  // last check: Windows can hand the value out again, and the close would then end that key.
  const RegKeyHandle closed = key.get();
  key.reset();
  uint32_t read = 0;
  EXPECT_EQ(kErrorInvalidHandle,
            RegQueryValueEx(closed, u"Value", nullptr, nullptr, &read).Value());
  EXPECT_EQ(kErrorInvalidHandle, RegCloseKey(closed).Value());
}

}  // namespace
