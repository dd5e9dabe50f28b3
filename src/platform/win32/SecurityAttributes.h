// SECURITY_ATTRIBUTES for a security descriptor given in SDDL, owning the converted descriptor.
#pragma once

#include "platform/win32/Win32.h"
// After windows.h, which it needs.
#include <sddl.h>

namespace platform::win32 {

class SddlSecurity {
 public:
  // ConvertStringSecurityDescriptorToSecurityDescriptorW; null sddl converts to no attributes
  // (the object's default security). False with the thread's last error for a malformed text.
  explicit SddlSecurity(const char16_t* sddl)
      : converted(!sddl ||
                  ::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                      W(sddl), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {}
  // The last error is kept: a caller may still need the one the creation left.
  ~SddlSecurity() {
    if (!attributes.lpSecurityDescriptor) return;
    const DWORD error = ::GetLastError();
    ::LocalFree(attributes.lpSecurityDescriptor);
    ::SetLastError(error);
  }
  SddlSecurity(const SddlSecurity&) = delete;
  SddlSecurity& operator=(const SddlSecurity&) = delete;

  bool Converted() const { return converted; }
  // Null when there is no descriptor.
  SECURITY_ATTRIBUTES* Attributes() {
    return attributes.lpSecurityDescriptor ? &attributes : nullptr;
  }

 private:
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
  bool converted;
};

}  // namespace platform::win32
