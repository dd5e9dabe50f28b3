#include "common/RegKey.h"

namespace corvalelib {

namespace {

// A value of exactly this type and of the size of *value; *value changes only on success.
template <class Value>
uint32_t QueryFixedValue(platform::RegKeyHandle key, const char16_t* name, uint32_t wantedType,
                         Value* value) {
  Value read{};
  uint32_t type = platform::kRegNone;
  uint32_t size = sizeof(read);
  const uint32_t error = platform::RegQueryValueEx(key, name, &type, &read, &size);
  if (error != platform::kErrorSuccess) return error;
  // A shorter value would leave bytes of the buffer unread.
  if (type != wantedType || size != sizeof(read)) return platform::kErrorInvalidData;
  *value = read;
  return platform::kErrorSuccess;
}

}  // namespace

uint32_t RegKey::Open(platform::RegKeyHandle parent, const char16_t* path, uint32_t access) {
  platform::RegKeyHandle opened = nullptr;
  const uint32_t error = platform::RegOpenKeyEx(parent, path, access, &opened);
  if (error == platform::kErrorSuccess) key.reset(opened);
  return error;
}

uint32_t RegKey::Create(platform::RegKeyHandle parent, const char16_t* path, uint32_t access,
                        const char16_t* sddl) {
  platform::RegKeyHandle created = nullptr;
  const uint32_t error = platform::RegCreateKeyEx(parent, path, access, &created, nullptr, sddl);
  if (error == platform::kErrorSuccess) key.reset(created);
  return error;
}

uint32_t RegKey::QueryQWORDValue(const char16_t* name, std::array<uint8_t, 8>* bytes) const {
  return QueryFixedValue(key.get(), name, platform::kRegQword, bytes);
}

uint32_t RegKey::SetQWORDValue(const char16_t* name, const std::array<uint8_t, 8>& bytes) {
  return platform::RegSetValueEx(key.get(), name, platform::kRegQword, bytes.data(),
                                 static_cast<uint32_t>(bytes.size()));
}

uint32_t RegKey::QueryDWORDValue(const char16_t* name, uint32_t* value) const {
  return QueryFixedValue(key.get(), name, platform::kRegDword, value);
}

}  // namespace corvalelib
