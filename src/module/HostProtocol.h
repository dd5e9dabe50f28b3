// What the host and the module exchange: the records of the exports, the notification ids
// (host to module), the message ids and the packing of a message's parameters (module to host).
#pragma once

#include <cstddef>
#include <cstdint>

// The element of ReadRule's array.
struct RuleFileEntry {
  uint32_t reserved;  // not read by the module
  char16_t path[260];
};
static_assert(sizeof(RuleFileEntry) == 524);
static_assert(offsetof(RuleFileEntry, path) == 4);

// Filled by GetModuleVersion.
struct ModuleVersion {
  uint32_t major;
  uint32_t minor;
  uint32_t build;
  char16_t description[260];
};
static_assert(sizeof(ModuleVersion) == 532);
static_assert(offsetof(ModuleVersion, minor) == 4);
static_assert(offsetof(ModuleVersion, build) == 8);
static_assert(offsetof(ModuleVersion, description) == 12);

namespace corvalelib {

// Notifications, host to module (NotifyModule's first argument).
inline constexpr uint32_t CORVALE_NOTIFY_OFFLINE = 1126;
inline constexpr uint32_t CORVALE_NOTIFY_ONLINE = 1127;
inline constexpr uint32_t CORVALE_NOTIFY_SET_MODULE_ID = 1224;
inline constexpr uint32_t CORVALE_NOTIFY_MODULE_EXIT = 1326;
inline constexpr uint32_t CORVALE_NOTIFY_RELEASE_CONTROL = 1328;
inline constexpr uint32_t CORVALE_NOTIFY_GET_VIOLATE_INFO = 1427;

// Messages, module to host (the Windows message number of a post).
inline constexpr uint32_t kMessageReport = 1325;        // status record for the gateway
inline constexpr uint32_t kMessageEnforcement = 1327;   // isolate, prohibit, report, none
inline constexpr uint32_t kMessageClientDialog = 1328;  // notification dialog
inline constexpr uint32_t kMessageRemoteApp = 1329;     // remediation program

// Media codes in bits 4-5 of lParam.
inline constexpr uint32_t kMediaNone = 0;
inline constexpr uint32_t kMediaBytes = 1;
inline constexpr uint32_t kMediaText = 2;

inline constexpr uint32_t kMaxModuleId = 65535;
inline constexpr uint32_t kMaxBlockBytes = 4087;
inline constexpr uint16_t kLastMessageNumber = 32767;

inline constexpr uintptr_t PackWParam(uint32_t moduleId, uint16_t number) {
  return (uintptr_t{moduleId & 0xFFFF} << 16) | number;
}
inline constexpr intptr_t PackLParam(uint32_t media, uint32_t command) {
  return static_cast<intptr_t>((media << 4) + (command & 15));
}
inline constexpr uint32_t ModuleIdOf(uintptr_t wParam) { return (wParam >> 16) & 0xFFFF; }
inline constexpr uint16_t NumberOf(uintptr_t wParam) { return wParam & 0xFFFF; }
inline constexpr uint32_t CommandOf(intptr_t lParam) { return lParam & 15; }
inline constexpr uint32_t MediaOf(intptr_t lParam) { return (lParam >> 4) & 3; }

}  // namespace corvalelib
