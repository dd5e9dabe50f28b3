/*
 * Turns the host's numbered notifications into control flag changes and handler calls, and keeps
 * the bookkeeping used by requests to the host. OnNotify gets an id with two untyped words, reads
 * them as number, text or address depending on the id, and updates the flags before the matching
 * handler runs.
 */
#include <cstring>

#include "common/CorvaleLog.h"
#include "module/ModuleBase.h"
#include "platform/Types.h"

namespace corvalelib {

namespace {

// A text argument of a notification; a host that passes none gets the empty text.
const char16_t* TextOf(uintptr_t a) { return a ? reinterpret_cast<const char16_t*>(a) : u""; }

constexpr uintptr_t kMaxCopyChars = 2147483647;  // the safe-string limit

}  // namespace

uint32_t CorvaleModule::ControlFlags() {
  Lock guard(flagsLock);
  return controlFlags;
}

void CorvaleModule::ChangeFlags(uint32_t set, uint32_t clear) {
  // The clear mask is applied last, so a bit named in both masks ends up off.
  Lock guard(flagsLock);
  controlFlags = (controlFlags | set) & ~clear;
}

// Flags change under flagsLock, which is released before a handler runs.
void CorvaleModule::OnNotify(uint32_t id, uintptr_t a, uintptr_t b) {
  switch (id) {
    case 1125:
      OnNotify1125(TextOf(a));
      break;
    case CORVALE_NOTIFY_OFFLINE:
      ChangeFlags(FLAG_OFFLINE, 0);
      OnOffLine();
      break;
    case CORVALE_NOTIFY_ONLINE:
      ChangeFlags(0, FLAG_OFFLINE);
      OnOnLine();
      break;
    case 1128:
    case 1225:
      break;
    case CORVALE_NOTIFY_SET_MODULE_ID:
      OnSetModuleId();
      break;
    case 1324:
      OnNotify1324(true, TextOf(a));
      break;
    case 1325:
      OnNotify1324(false, TextOf(a));
      break;
    case CORVALE_NOTIFY_MODULE_EXIT:
      OnModuleExit();
      break;
    case 1327:
      // Here a is the address that receives the answer; when it is null, OnQuery1327 is not
      // called.
      if (a) *reinterpret_cast<uint32_t*>(a) = OnQuery1327() ? 1 : 0;
      break;
    case CORVALE_NOTIFY_RELEASE_CONTROL:
      // A value other than 1 or 2 leaves the flag as it was and calls no handler.
      if (a == 1) {
        ChangeFlags(FLAG_RELEASE_CONTROL, 0);
        OnReleaseControl(true);
      } else if (a == 2) {
        ChangeFlags(0, FLAG_RELEASE_CONTROL);
        OnReleaseControl(false);
      }
      break;
    case 1329:
      if (a == 1) {
        OnNotify1329(true);
      } else if (a == 2) {
        OnNotify1329(false);
      }
      break;
    case 1424:
    case 1425: {
      if (!a) {
        CVL_LOG(kLogError, u"notification %u came without its value", id);
        break;
      }
      const uint32_t value = *reinterpret_cast<const uint32_t*>(a);
      if (id == 1424) {
        OnNotify1424(value);
      } else {
        OnNotify1425(value, b);
      }
      break;
    }
    case 1426:
      // The two words are passed in swapped order, unlike 1428.
      OnNotify1426(b, a);
      break;
    case CORVALE_NOTIFY_GET_VIOLATE_INFO:
      OnGetViolateInfo(reinterpret_cast<char16_t*>(a), b);
      break;
    case 1428:
      OnNotify1428(a, b);
      break;
    default:
      OnUnlistedNotify(id, a, b);
      break;
  }
}

void CorvaleModule::OnGetViolateInfo(char16_t* buffer, uintptr_t capacity) {
  if (!buffer) {
    CVL_LOG(kLogError, u"CORVALE_NOTIFY_GET_VIOLATE_INFO offer null buffer!");
    return;
  }
  std::u16string text;
  if (!QueryViolateInfo(&text) || text.empty()) {
    // With a capacity of 0 there is no room even for the terminator, so nothing is written.
    if (capacity >= 1) buffer[0] = 0;
    return;
  }
  int32_t hr = platform::kSOk;
  if (capacity == 0 || capacity > kMaxCopyChars) {
    hr = platform::kEInvalidArg;
  } else {
    // One place is kept for the terminator: 10 characters into a capacity of 4 copy 3, put the NUL
    // at index 3 and log the cut.
    const size_t copied = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), copied * sizeof(char16_t));
    buffer[copied] = 0;
    if (copied < text.size()) hr = platform::kStrsafeEInsufficientBuffer;
  }
  if (hr != platform::kSOk)
    CVL_LOG(kLogError, u"Copy violate info failed!, hr = %ld, info = [%s]", hr, text);
}

// fetch_add returns the value before the addition, so adding 1 gives the caller the number it has
// just claimed, even with concurrent callers.
int32_t CorvaleModule::NextSequence() { return sequence.fetch_add(1) + 1; }

// Only kind 1 is remembered, with null text counted as empty. For one id, the texts A, A, B return
// 0, -2, 0: a repeat is refused, a change replaces the stored text.
int32_t CorvaleModule::CheckManageStatus(uint32_t kind, uint32_t id, const char16_t* text) {
  if (kind != 1) return 0;
  const std::u16string value = text ? text : u"";
  auto it = statusTable.find(id);
  if (it == statusTable.end()) {
    statusTable.emplace(id, value);
    return 0;
  }
  if (it->second == value) {
    CVL_LOG(kLogTrace, u"Same String [%s], Ignore", value);
    return -2;
  }
  it->second = value;
  return 0;
}

bool CorvaleModule::QueryViolateInfo(std::u16string*) { return false; }

}  // namespace corvalelib
