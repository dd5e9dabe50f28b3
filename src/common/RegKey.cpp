#include "common/RegKey.h"

namespace corvalelib {

uint32_t RegKey::Open(platform::RegKeyHandle parent, const char16_t* path, uint32_t access) {
  platform::RegKeyHandle opened = nullptr;
  const uint32_t error = platform::RegOpenKeyEx(parent, path, access, &opened);
  if (error == platform::kErrorSuccess) key.reset(opened);
  return error;
}

uint32_t RegKey::Create(platform::RegKeyHandle parent, const char16_t* path, uint32_t access) {
  platform::RegKeyHandle created = nullptr;
  const uint32_t error = platform::RegCreateKeyEx(parent, path, access, &created, nullptr);
  if (error == platform::kErrorSuccess) key.reset(created);
  return error;
}

uint32_t RegKey::QueryQWORDValue(const char16_t* name, std::array<uint8_t, 8>* bytes) const {
  std::array<uint8_t, 8> read{};
  uint32_t type = platform::kRegNone;
  uint32_t size = static_cast<uint32_t>(read.size());
  const uint32_t error = platform::RegQueryValueEx(key.get(), name, &type, read.data(), &size);
  if (error != platform::kErrorSuccess) return error;
  // A shorter value would leave bytes of the buffer unread.
  if (type != platform::kRegQword || size != read.size()) return platform::kErrorInvalidData;
  *bytes = read;
  return platform::kErrorSuccess;
}

uint32_t RegKey::SetQWORDValue(const char16_t* name, const std::array<uint8_t, 8>& bytes) {
  return platform::RegSetValueEx(key.get(), name, platform::kRegQword, bytes.data(),
                                 static_cast<uint32_t>(bytes.size()));
}

uint32_t RegKey::QueryDWORDValue(const char16_t* name, uint32_t* value) const {
  uint32_t read = 0;
  uint32_t type = platform::kRegNone;
  uint32_t size = sizeof(read);
  const uint32_t error = platform::RegQueryValueEx(key.get(), name, &type, &read, &size);
  if (error != platform::kErrorSuccess) return error;
  if (type != platform::kRegDword || size != sizeof(read)) return platform::kErrorInvalidData;
  *value = read;
  return platform::kErrorSuccess;
}

}  // namespace corvalelib
