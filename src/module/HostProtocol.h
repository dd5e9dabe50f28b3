// The host protocol as the core uses it. QEN.h, the integrators' C header, is its one source:
// the records, the notification ids (CORVALE_NOTIFY_...), the message ids, commands and media.
// This header gives them their C++ types and packs a message's parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QEN.h"

static_assert(sizeof(RuleFileEntry) == 524);
static_assert(offsetof(RuleFileEntry, path) == 4);
static_assert(sizeof(ModuleVersion) == 532);
static_assert(offsetof(ModuleVersion, minor) == 4);
static_assert(offsetof(ModuleVersion, build) == 8);
static_assert(offsetof(ModuleVersion, description) == 12);

namespace corvalelib {

// Messages, module to host (the Windows message number of a post).
inline constexpr uint32_t kMessageReport = QEN_MESSAGE_REPORT;
inline constexpr uint32_t kMessageEnforcement = QEN_MESSAGE_ENFORCEMENT;
inline constexpr uint32_t kMessageClientDialog = QEN_MESSAGE_CLIENT_DIALOG;
inline constexpr uint32_t kMessageRemoteApp = QEN_MESSAGE_REMOTE_APP;

// Commands in bits 0-3 of lParam.
inline constexpr uint32_t kCommandNone = QEN_COMMAND_NONE;
inline constexpr uint32_t kCommandIsolate = QEN_COMMAND_ISOLATE;
inline constexpr uint32_t kCommandProhibit = QEN_COMMAND_PROHIBIT;
inline constexpr uint32_t kCommandReport = QEN_COMMAND_REPORT;
inline constexpr uint32_t kCommandNoEnforcement = QEN_COMMAND_NO_ENFORCEMENT;

// Media codes in bits 4-5 of lParam.
inline constexpr uint32_t kMediaNone = QEN_MEDIA_NONE;
inline constexpr uint32_t kMediaBytes = QEN_MEDIA_BYTES;
inline constexpr uint32_t kMediaText = QEN_MEDIA_TEXT;

// GetModuleData's refusals.
inline constexpr int32_t kDataNotFound = QEN_DATA_NOT_FOUND;
inline constexpr int32_t kDataBufferTooSmall = QEN_DATA_BUFFER_TOO_SMALL;

inline constexpr uint32_t kMaxModuleId = QEN_MAX_MODULE_ID;
inline constexpr uint32_t kMaxBlockBytes = QEN_MAX_BLOCK_BYTES;
inline constexpr uint16_t kLastMessageNumber = QEN_LAST_MESSAGE_NUMBER;

// --- Requests to the host: the message and command each one posts, and the payloads' values.
struct RequestRoute {
  uint32_t message;
  uint32_t command;
};
inline constexpr RequestRoute kRouteReport2Rook = {kMessageReport, kCommandReport};
inline constexpr RequestRoute kRouteSeparate = {kMessageEnforcement, kCommandIsolate};
inline constexpr RequestRoute kRouteProhibition = {kMessageEnforcement, kCommandProhibit};
inline constexpr RequestRoute kRouteReportViolate = {kMessageEnforcement, kCommandReport};
inline constexpr RequestRoute kRouteShowClientDlg = {kMessageClientDialog, kCommandNone};
inline constexpr RequestRoute kRouteRunRemoteApp = {kMessageRemoteApp, kCommandNone};
inline constexpr int32_t kRequestModuleType = 14;  // "type=" of the payloads
inline constexpr uint32_t kStatusRecordBytes = QEN_STATUS_RECORD_BYTES;
// --- end of the requests' block

inline constexpr uintptr_t PackWParam(uint32_t moduleId, uint16_t number) {
  return (uintptr_t{moduleId & 0xFFFF} << 16) | number;
}
inline constexpr intptr_t PackLParam(uint32_t media, uint32_t command) {
  return static_cast<intptr_t>((media << 4) + (command & 15));
}

}  // namespace corvalelib
