/*
 * Keeps the Windows version that the sim reports as one record behind a mutex, at first Windows 7
 * with Service Pack 1, which SetOsVersion replaces whole, ResetOsVersion puts back and
 * GetVersionEx copies out.
 */
#include "platform/OsVersion.h"

#include <mutex>

#include "platform/sim/SimState.h"

namespace {

platform::OsVersionInfo DefaultVersion() {
  platform::OsVersionInfo info{};
  info.majorVersion = 6;
  info.minorVersion = 1;
  info.buildNumber = 7601;
  info.platformId = 2;  // VER_PLATFORM_WIN32_NT
  const char16_t pack[] = u"Service Pack 1";
  // The array's size counts its closing NUL, so 15 units are copied: 14 characters and the
  // terminator.
  for (size_t i = 0; i < sizeof(pack) / sizeof(pack[0]); ++i) info.servicePack[i] = pack[i];
  info.servicePackMajor = 1;
  info.productType = platform::kProductWorkstation;
  return info;
}

struct Version {
  std::mutex mutex;
  platform::OsVersionInfo info = DefaultVersion();
};
Version& TheVersion() {
  static Version version;
  return version;
}

}  // namespace

namespace sim {

void SetOsVersion(const platform::OsVersionInfo& info) {
  std::lock_guard lock(TheVersion().mutex);
  TheVersion().info = info;
}

namespace detail {
void ResetOsVersion() { SetOsVersion(DefaultVersion()); }
}  // namespace detail

}  // namespace sim

namespace platform {

bool GetVersionEx(OsVersionInfo* info) {
  if (sim::detail::Injected(sim::Op::kGetVersionEx)) return false;
  std::lock_guard lock(TheVersion().mutex);
  *info = TheVersion().info;
  return true;
}

}  // namespace platform
