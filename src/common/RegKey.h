// An open registry key and its REG_QWORD values, for the dates the module keeps in
// HKEY_LOCAL_MACHINE\Software\Quillon\Corvale. Every operation returns the Windows error code
// and logs nothing, so that each caller logs in its own words.
//
//   RegKey reg;
//   platform::WinError error = reg.Open(platform::kHkeyLocalMachine, kCorvaleKeyPath,
//                                       kCorvaleKeyAccess);
//   if (error == platform::WinError(platform::kErrorFileNotFound))
//     error = reg.Create(platform::kHkeyLocalMachine, kCorvaleKeyPath, kCorvaleKeyAccess,
//                        kCorvaleKeyDescriptor);
//   std::array<uint8_t, 8> bytes;
//   if (error == platform::WinError(platform::kErrorSuccess))
//     error = reg.QueryQWORDValue(u"QenReportDate", &bytes);
#pragma once

#include <array>
#include <cstdint>

#include "platform/Registry.h"

namespace corvalelib {

// The engine's key below HKEY_LOCAL_MACHINE, opened for reading and writing.
inline constexpr char16_t kCorvaleKeyPath[] = u"Software\\Quillon\\Corvale";
inline constexpr uint32_t kCorvaleKeyAccess = platform::kKeyRead | platform::kKeyWrite;
// The key's security when the module makes it: the system and administrators, full control, and
// nothing inherited from HKEY_LOCAL_MACHINE\Software, which lets every user read.
inline constexpr char16_t kCorvaleKeyDescriptor[] = u"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";

class RegKey {
 public:
  // RegOpenKeyEx and RegCreateKeyEx (non-volatile): on success the key held before is closed
  // and the new one held; on failure the key held stays. A key that Create makes gets the
  // descriptor in SDDL (null: the security of its parent); one that exists keeps its own.
  platform::WinError Open(platform::RegKeyHandle parent, const char16_t* path, uint32_t access);
  platform::WinError Create(platform::RegKeyHandle parent, const char16_t* path, uint32_t access,
                            const char16_t* sddl = nullptr);
  bool IsOpen() const { return key.is_valid(); }

  // The eight bytes of a REG_QWORD value. A value of another type or size is
  // ERROR_INVALID_DATA; *bytes changes only on success.
  platform::WinError QueryQWORDValue(const char16_t* name, std::array<uint8_t, 8>* bytes) const;
  platform::WinError SetQWORDValue(const char16_t* name, const std::array<uint8_t, 8>& bytes);
  // A REG_DWORD value; another type or size is ERROR_INVALID_DATA, *value changes only on
  // success.
  platform::WinError QueryDWORDValue(const char16_t* name, uint32_t* value) const;

 private:
  platform::UniqueRegKey key;
};

}  // namespace corvalelib
