/*
 * Checks what RegGetString gives back for a string value: the text, the character count and the
 * error, and what it leaves in the caller's buffer and count when it fails. SetValue writes raw
 * bytes of a chosen type, for values that ordinary writers would not store, while
 * contract::SetRegistryString stores plain text. The table tests fill the buffer with '#' and the
 * count with 77 before the call, so that a write, or the lack of one, shows. The fixture resets
 * the platform before a test and removes the value "Text" after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Registry.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

constexpr char16_t kKey[] = u"Software\\QEN Contract";

class RegistryStringContract : public testing::Test {
 protected:
  void SetUp() override { contract::ResetPlatform(); }
  void TearDown() override { contract::RemoveRegistryValue(kKey, u"Text"); }

  // The value "Text" with exactly these bytes and this type, through the seam.
  static void SetValue(uint32_t type, const std::vector<uint8_t>& bytes) {
    UniqueRegKey key;
    // A failed ASSERT leaves this helper alone; the calling test records the failure and still
    // goes on to its read.
    ASSERT_EQ(kErrorSuccess,
              RegCreateKeyEx(kHkeyLocalMachine, kKey, kKeyWrite, key.put(), nullptr).Value());
    // The size is in bytes, not characters, and is 0 for the case of no bytes.
    ASSERT_EQ(kErrorSuccess, RegSetValueEx(key.get(), u"Text", type, bytes.data(),
                                           static_cast<uint32_t>(bytes.size()))
                                 .Value());
  }
};

std::vector<uint8_t> BytesOf(std::u16string_view text) {
  // Low byte first, as UTF-16LE: u"k7m" becomes 6B 00 37 00 6D 00. No terminator is added, so a
  // case that wants one spells out the \0.
  std::vector<uint8_t> bytes(text.size() * sizeof(char16_t));
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return bytes;
}

// Values as a program other than this module may have written them. RegGetValueW adds the
// terminator that a stored string lacks; Wine's does not (for a value of no bytes it writes
// nothing), and the seam adds it there.
TEST_F(RegistryStringContract, ReadsStringValuesAsStored) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> bytes;
    uint32_t error;
    std::u16string_view text;  // what the buffer holds before its terminator
  };
  // The sv suffix keeps NULs that a plain pointer would end at. "k7\0m2\0" is six characters or 12
  // bytes, and five are expected back: the last NUL counts as the terminator, the inner one as
  // text.
  const Case cases[] = {
      {"REG_SZ of no bytes", kRegSz, {}, kErrorSuccess, u""sv},
      {"REG_SZ of just a terminator", kRegSz, BytesOf(u"\0"sv), kErrorSuccess, u""sv},
      {"REG_SZ without a terminator", kRegSz, BytesOf(u"k7m"sv), kErrorSuccess, u"k7m"sv},
      {"REG_SZ with NULs inside", kRegSz, BytesOf(u"k7\0m2\0"sv), kErrorSuccess, u"k7\0m2"sv},
      {"REG_EXPAND_SZ without variables", kRegExpandSz, BytesOf(u"k7m2p9\0"sv), kErrorSuccess,
       u"k7m2p9"sv},
      // Not set on either side, so it stays as written.
      {"REG_EXPAND_SZ with an unset variable", kRegExpandSz,
       BytesOf(u"%QEN_CONTRACT_UNSET_7Q%\\x\0"sv), kErrorSuccess, u"%QEN_CONTRACT_UNSET_7Q%\\x"sv},
      {"REG_DWORD", kRegDword, {1, 0, 0, 0}, kErrorUnsupportedType, u""sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetValue(c.type, c.bytes);
    char16_t buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    uint32_t chars = 77;
    EXPECT_EQ(
        c.error,
        RegGetString(kHkeyLocalMachine, kKey, u"Text", buffer, std::size(buffer), &chars).Value());
    if (c.error == kErrorSuccess) {
      EXPECT_EQ(c.text.size(), chars);
      // Compares one character past the text; as the buffer held '#', the NUL found there must
      // come from the call.
      EXPECT_EQ(std::u16string(c.text) + u'\0', std::u16string(buffer, c.text.size() + 1));
    } else {
      EXPECT_EQ(77u, chars);
    }
  }
}

TEST_F(RegistryStringContract, ReadsAStringWhole) {
  contract::SetRegistryString(kKey, u"Text", u"k7m2p9q4x");
  char16_t buffer[16];
  uint32_t chars = 0;
  // The value was stored as "Text", so this read also shows that value names match in any case.
  ASSERT_EQ(
      kErrorSuccess,
      RegGetString(kHkeyLocalMachine, kKey, u"TEXT", buffer, std::size(buffer), &chars).Value());
  EXPECT_EQ(9u, chars);
  EXPECT_EQ(u"k7m2p9q4x", std::u16string(buffer));
}

TEST_F(RegistryStringContract, MissingAndTooLongValuesLeaveNothing) {
  contract::SetRegistryString(kKey, u"Text", u"k7m2p9q4x");
  struct Case {
    const char* name;
    const char16_t* key;
    const char16_t* value;
    uint32_t capacity;
    uint32_t error;
  };
  // The text has nine characters, so a capacity of 9 would hold it but not the NUL after it.
  const Case cases[] = {
      {"missing value", kKey, u"None", 16, kErrorFileNotFound},
      {"missing key", u"Software\\QEN Contract None", u"Text", 16, kErrorFileNotFound},
      {"no room for the terminator", kKey, u"Text", 9, kErrorMoreData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    uint32_t chars = 77;
    EXPECT_EQ(c.error,
              RegGetString(kHkeyLocalMachine, c.key, c.value, buffer, c.capacity, &chars).Value());
    EXPECT_EQ(77u, chars);
    // A failed read blanks the whole stated capacity and leaves no part of the text behind.
    EXPECT_EQ(std::u16string(c.capacity, u'\0'), std::u16string(buffer, c.capacity));
  }
}

}  // namespace
