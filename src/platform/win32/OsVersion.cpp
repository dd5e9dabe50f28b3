/*
 * Asks Windows for its version and copies the extended record field by field, leaving the caller's
 * record untouched on failure. From Windows 8.1 on, the version reported depends on the
 * executable's manifest.
 */
#include "platform/OsVersion.h"

#include <cstring>

#include "platform/win32/Win32.h"

namespace platform {

bool GetVersionEx(OsVersionInfo* info) {
  OSVERSIONINFOEXW raw{};
  // The size tells Windows that the longer EX record was passed; it must be set before the call.
  raw.dwOSVersionInfoSize = sizeof(raw);
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&raw))) return false;
  info->majorVersion = raw.dwMajorVersion;
  info->minorVersion = raw.dwMinorVersion;
  info->buildNumber = raw.dwBuildNumber;
  info->platformId = raw.dwPlatformId;
  static_assert(sizeof(info->servicePack) == sizeof(raw.szCSDVersion));
  std::memcpy(info->servicePack, raw.szCSDVersion, sizeof(raw.szCSDVersion));
  info->servicePackMajor = raw.wServicePackMajor;
  info->servicePackMinor = raw.wServicePackMinor;
  info->suiteMask = raw.wSuiteMask;
  info->productType = raw.wProductType;
  return true;
}

}  // namespace platform
