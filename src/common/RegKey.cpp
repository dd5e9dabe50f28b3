/*
 * Opens or creates a registry key and moves fixed-size values in and out of it. Open and Create
 * hand the new handle to the owner `key`, which the value calls then use, so one of the two has to
 * succeed first. Both queries share one template, which takes the expected size from the type of
 * the caller's variable and the expected registry type as an argument.
 */
#include "common/RegKey.h"

namespace corvalelib {

namespace {

// A value of exactly this type and of the size of *value; *value changes only on success.
template <class Value>
platform::WinError QueryFixedValue(platform::RegKeyHandle key, const char16_t* name,
                                   uint32_t wantedType, Value* value) {
  Value read{};
  uint32_t type = platform::kRegNone;
  // Goes in as the room in `read` and comes back as the size of the value. A REG_QWORD holding
  // only 4 bytes is read without an error but leaves 4 here, not 8, and the check below turns it
  // down.
  uint32_t size = sizeof(read);
  const platform::WinError error = platform::RegQueryValueEx(key, name, &type, &read, &size);
  if (error != platform::WinError(platform::kErrorSuccess)) return error;
  // A shorter value would leave bytes of the buffer unread.
  if (type != wantedType || size != sizeof(read))
    return platform::WinError(platform::kErrorInvalidData);
  *value = read;
  return error;
}

}  // namespace

platform::WinError RegKey::Open(platform::RegKeyHandle parent, const char16_t* path,
                                uint32_t access) {
  platform::RegKeyHandle opened = nullptr;
  const platform::WinError error = platform::RegOpenKeyEx(parent, path, access, &opened);
  // The old key is closed only now, after the new one is open, so parent may be the very key held
  // here.
  if (error == platform::WinError(platform::kErrorSuccess)) key.reset(opened);
  return error;
}

platform::WinError RegKey::Create(platform::RegKeyHandle parent, const char16_t* path,
                                  uint32_t access, const char16_t* sddl) {
  platform::RegKeyHandle created = nullptr;
  const platform::WinError error =
      platform::RegCreateKeyEx(parent, path, access, &created, nullptr, sddl);
  if (error == platform::WinError(platform::kErrorSuccess)) key.reset(created);
  return error;
}

platform::WinError RegKey::QueryQWORDValue(const char16_t* name,
                                           std::array<uint8_t, 8>* bytes) const {
  return QueryFixedValue(key.get(), name, platform::kRegQword, bytes);
}

platform::WinError RegKey::SetQWORDValue(const char16_t* name,
                                         const std::array<uint8_t, 8>& bytes) {
  // The bytes are stored in the order given, and their count is the 8 that QueryQWORDValue insists
  // on.
  return platform::RegSetValueEx(key.get(), name, platform::kRegQword, bytes.data(),
                                 static_cast<uint32_t>(bytes.size()));
}

platform::WinError RegKey::QueryDWORDValue(const char16_t* name, uint32_t* value) const {
  return QueryFixedValue(key.get(), name, platform::kRegDword, value);
}

}  // namespace corvalelib
