// The operating-system version query.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint8_t kProductWorkstation = 1;       // VER_NT_WORKSTATION
inline constexpr uint8_t kProductDomainController = 2;  // VER_NT_DOMAIN_CONTROLLER
inline constexpr uint8_t kProductServer = 3;            // VER_NT_SERVER

// OSVERSIONINFOEXW.
struct OsVersionInfo {
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint32_t platformId;
  char16_t servicePack[128];
  uint16_t servicePackMajor;
  uint16_t servicePackMinor;
  uint16_t suiteMask;
  uint8_t productType;
};

// GetVersionExW with the extended record; false (last error set) when the query fails.
bool GetVersionEx(OsVersionInfo* info);

}  // namespace platform
