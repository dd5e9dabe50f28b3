#include "module/ModuleBase.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <string_view>
#include <tuple>

#include "common/Exception.h"
#include "common/log/CorvaleLog.h"
#include "module/UriReader.h"
#include "platform/LastError.h"
#include "platform/Messages.h"
#include "platform/Types.h"

namespace corvalelib {

ModuleInterface::~ModuleInterface() = default;

ModuleBase::ModuleBase() {
  // A pool that cannot be armed refuses every block later, with its own exception.
  bufferPool.Init(kPoolCounts);
}

ModuleBase::~ModuleBase() = default;  // waiting blocks go with the pool

void ModuleBase::ReadRule(const RuleFileEntry* entries, uint32_t count) {
  OnReadRule(entries, count);
}

void ModuleBase::NotifyModule(uint32_t id, uintptr_t a, uintptr_t b) {
  if (!PreNotify(id, a, b)) return;
  if (id == CORVALE_NOTIFY_SET_MODULE_ID) {
    // Stored before it is checked: only its low 16 bits ever reach a message.
    moduleId = static_cast<uint32_t>(a);
    if (a > kMaxModuleId) {
      CVL_LOG(kLogError, u"modid = %ul is no valid!", static_cast<uint32_t>(a));
      CVL_THROW(LibException, u"模块ID不符合通信规范");
    }
  }
  OnNotify(id, a, b);
}

void ModuleBase::SetReciveThreadID(uint32_t threadId) {
  hostThreadId = threadId;
  OnInitilize();
}

uint16_t ModuleBase::NextMessageNumber() {
  Lock guard(counterLock);
  if (messageCounter >= kLastMessageNumber) messageCounter = 1;
  return ++messageCounter;
}

bool ModuleBase::Deliver(uint32_t messageId, uint16_t number, uint32_t media, uint32_t command,
                         PooledBlock block) {
  PooledBlock refused;
  uint32_t error = 0;
  const uint32_t thread = hostThreadId.load();  // the one the post went to, for the line
  {
    // The block is stored before the post is visible: a host thread that reacts at once
    // blocks in GetModuleData on pendingLock until the block is there.
    Lock guard(pendingLock);
    auto entry = pendingTable.end();
    if (block) {
      // A table that cannot take the entry throws, and the block goes back: nothing is posted.
      bool added = false;
      std::tie(entry, added) = pendingTable.try_emplace(number, nullptr);
      if (!added) {
        // The numbers wrapped onto a block the host never fetched: it goes back to its class.
        ModuleBuffer::ReleaseBuffer(entry->second->owner, entry->second);
      }
      entry->second = block.release();
    }
    if (platform::PostThreadMessage(thread, messageId, PackWParam(moduleId.load(), number),
                                    PackLParam(media, command)))
      return true;
    error = platform::GetLastError();
    // No host learns this number: its block would wait until unload.
    if (entry != pendingTable.end()) {
      refused.reset(entry->second);
      pendingTable.erase(entry);
    }
  }
  refusedPosts.fetch_add(1, std::memory_order_relaxed);
  CVL_LOG(kLogError, u"Post message refused : id = %d, msgid = %d, tid = %u, errno = %u", messageId,
          number, thread, error);
  return false;
}

int32_t ModuleBase::NotifyCorvale(uint32_t messageId, uint32_t command, const void* data,
                                  uint32_t length) {
  if (length > kMaxBlockBytes) {
    CVL_LOG(kLogError, u"The buffer module required is too large!");
    return -1;
  }
  if (length != 0 && !data) {
    CVL_LOG(kLogError, u"The length of buffer is not 0, but the data is missing");
    return -1;
  }
  // The block is taken before anything is posted, so a pool failure posts nothing; until
  // Deliver stores it, a throw on the way (the log) gives it back to its class.
  PooledBlock block;
  if (length != 0) {
    block.reset(bufferPool.Alloc(length));
    std::memcpy(block->data, data, length);
    block->used = length;
  }
  const uint16_t number = NextMessageNumber();
  const uint32_t media = length != 0 ? kMediaBytes : kMediaNone;
  CVL_LOG(kLogTrace,
          u"Post message : id = %d, msgid = %d, modid = %d, media = %d, cmd = %d, len = %u",
          messageId, number, moduleId.load(), media, command & 15, length);
  return Deliver(messageId, number, media, command, std::move(block)) ? 0 : -1;
}

int32_t ModuleBase::NotifyCorvaleText(uint32_t messageId, uint32_t command, const char16_t* text) {
  if (!text || !*text) return -1;
  const size_t chars = std::char_traits<char16_t>::length(text);
  // A text beyond the largest class makes the pool throw.
  const auto bytes = static_cast<uint32_t>(std::min<size_t>(chars * 2, UINT32_MAX));
  PooledBlock block(bufferPool.Alloc(bytes));
  std::memcpy(block->data, text, bytes);
  block->used = bytes;
  return Deliver(messageId, NextMessageNumber(), kMediaText, command, std::move(block)) ? 0 : -1;
}

int32_t ModuleBase::GetModuleData(uint32_t number, void* buffer, uint32_t size, uint32_t* length) {
  PooledBlock block;
  {
    Lock guard(pendingLock);
    auto it = pendingTable.find(number);
    if (it == pendingTable.end()) {
      CVL_LOG(kLogError, u"msgid = %u was not found!", number);
      return kDataNotFound;
    }
    const uint32_t used = it->second->used;
    if (!buffer || size == 0 || !length) return static_cast<int32_t>(used);
    if (size < used) {
      // Copying would overrun the host's buffer; the block waits for a large enough one.
      *length = used;
      CVL_LOG(kLogError, u"msgid = %u needs %u bytes, the buffer has %u; the block stays", number,
              used, size);
      return kDataBufferTooSmall;
    }
    block.reset(it->second);
    pendingTable.erase(it);
  }
  // Out of the table first: a host buffer that faults cannot leave pendingLock held.
  const uint32_t used = block->used;
  std::memcpy(buffer, block->data, used);
  *length = used;
  block.reset();
  CVL_LOG(kLogTrace, u"Corvale Get Data with msgid = %u, len = %d", number, used);
  return 0;
}

int32_t ModuleBase::GetModuleDataFromFile(uint32_t number, void* buffer, uint32_t size,
                                          uint32_t* length) {
  return GetModuleData(number, buffer, size, length);
}

size_t ModuleBase::PendingCount() {
  Lock guard(pendingLock);
  return pendingTable.size();
}

// The notifications this module does not act on.
bool ModuleBase::PreNotify(uint32_t, uintptr_t, uintptr_t) { return true; }
void ModuleBase::OnUnlistedNotify(uint32_t, uintptr_t, uintptr_t) {}
void ModuleBase::OnInitilize() {}
void ModuleBase::OnSetModuleId() {}
void ModuleBase::OnReadRule(const RuleFileEntry*, uint32_t) {}
void ModuleBase::OnModuleExit() {}
void ModuleBase::OnNotify1424(uint32_t) {}
void ModuleBase::OnNotify1428(uintptr_t, uintptr_t) {}
void ModuleBase::OnNotify1329(bool) {}
void ModuleBase::OnReleaseControl(bool) {}
void ModuleBase::OnNotify1426(uintptr_t, uintptr_t) {}
bool ModuleBase::OnQuery1327() { return true; }
void ModuleBase::OnOffLine() {}
void ModuleBase::OnOnLine() {}
void ModuleBase::OnNotify1125(const char16_t*) {}
void ModuleBase::OnNotify1324(bool, const char16_t*) {}
void ModuleBase::OnNotify1425(uint32_t, uintptr_t) {}

// --- CorvaleModule: control flags, request bookkeeping and the notification dispatch ---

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
      if (a) *reinterpret_cast<uint32_t*>(a) = OnQuery1327() ? 1 : 0;
      break;
    case CORVALE_NOTIFY_RELEASE_CONTROL:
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
    if (capacity >= 1) buffer[0] = 0;
    return;
  }
  int32_t hr = platform::kSOk;
  if (capacity == 0 || capacity > kMaxCopyChars) {
    hr = platform::kEInvalidArg;
  } else {
    const size_t copied = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), copied * sizeof(char16_t));
    buffer[copied] = 0;
    if (copied < text.size()) hr = platform::kStrsafeEInsufficientBuffer;
  }
  if (hr != platform::kSOk)
    CVL_LOG(kLogError, u"Copy violate info failed!, hr = %ld, info = [%s]", hr, text);
}

int32_t CorvaleModule::NextSequence() { return sequence.fetch_add(1) + 1; }

int32_t CorvaleModule::CheckManageStatus(uint32_t kind, uint32_t id, const char16_t* text) {
  if (kind != 1) return 0;
  const std::u16string_view value = text ? text : u"";
  auto it = statusTable.find(id);
  if (it != statusTable.end() && it->second == value) {
    CVL_LOG(kLogTrace, u"Same String [%s], Ignore", value);
    return -2;
  }
  // A table that cannot take the text is no reason to hold a request back.
  try {
    if (it == statusTable.end()) {
      statusTable.emplace(id, value);
    } else {
      it->second = value;
    }
  } catch (const std::bad_alloc&) {
    CVL_LOG(kLogError, u"Can not assign ID %u which should have string [%s]", id, value);
  }
  return 0;
}

bool CorvaleModule::QueryViolateInfo(std::u16string*) { return false; }

// --- CorvaleModule: the requests to the host ---

namespace {

const char16_t* OrEmpty(const char16_t* text) { return text ? text : u""; }

// The local text buffers of the requests, in characters.
constexpr size_t kSeparateChars = 1024;
constexpr size_t kProhibitionChars = 2048;
constexpr size_t kReportViolateChars = 2048;
constexpr size_t kClientDialogChars = 4096;
constexpr size_t kRemoteAppChars = 128;

// The longest text whose block, its NUL included, the channel takes.
constexpr size_t kMaxTextChars = kMaxBlockBytes / sizeof(char16_t) - 1;

constexpr char16_t kProhibitionFormat[] = u"%s[%s]";
constexpr char16_t kReportViolateFormat[] = u"name=%s&desc=%s&type=%d&action=%d&";
constexpr char16_t kClientDialogFormat[] = u"title=%s&content=%s&url=%s&";
constexpr char16_t kRemoteAppFormat[] = u"addr=%s&privilege=%s";

constexpr size_t kMaxReasonChars = 512;
constexpr size_t kMinAddressChars = 10;
constexpr char16_t kRemoteAppPrivilege[] = u"service";

// At most `chars` characters of the text, never ending between the halves of a surrogate pair.
std::u16string_view CutAtCharacter(std::u16string_view text, size_t chars) {
  if (chars >= text.size()) return text;
  const bool splitsPair = chars > 0 && text[chars - 1] >= 0xD800 && text[chars - 1] <= 0xDBFF &&
                          text[chars] >= 0xDC00 && text[chars] <= 0xDFFF;
  return text.substr(0, splitsPair ? chars - 1 : chars);
}

// How much of `room` each field gets: a field that needs no more than an even share keeps what
// it needs, and the others split what is left, so a short title keeps its whole text.
template <size_t N>
std::array<size_t, N> ShareRoom(const std::array<size_t, N>& needs, size_t room) {
  std::array<size_t, N> order;
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return needs[a] < needs[b]; });
  std::array<size_t, N> shares{};
  size_t left = N;
  for (size_t i : order) {
    shares[i] = std::min(needs[i], room / left);
    room -= shares[i];
    --left;
  }
  return shares;
}

template <size_t N>
std::u16string Joined(const std::array<std::u16string_view, N>& fields) {
  std::u16string joined;
  for (std::u16string_view field : fields) {
    joined += field;
    joined += u'\0';
  }
  return joined;
}

constexpr uint32_t RouteKey(RequestRoute route) { return (route.message << 4) | route.command; }

}  // namespace

bool CorvaleModule::CutIsNews(RequestRoute route, std::u16string_view text, size_t cutChars) {
  Lock guard(cutLock);
  CutNote& note = cutNotes[RouteKey(route)];
  if (note.text == text && note.cutChars == cutChars) return false;
  note.text = text;
  note.cutChars = cutChars;
  return true;
}

void CorvaleModule::ForgetCut(RequestRoute route) {
  Lock guard(cutLock);
  cutNotes.erase(RouteKey(route));
}

template <size_t N>
void CorvaleModule::FitFields(RequestRoute route, const char16_t* request,
                              std::array<std::u16string_view, N>* fields, size_t fixedChars,
                              size_t bufferChars) {
  const size_t limit = std::min(bufferChars - 1, kMaxTextChars);
  std::array<size_t, N> needs;
  size_t whole = fixedChars;
  for (size_t i = 0; i < N; ++i) whole += needs[i] = (*fields)[i].size();
  if (whole <= limit) return ForgetCut(route);
  // The fields are cut, not the text's end: the host still finds every name=value.
  const std::array<size_t, N> shares = ShareRoom(needs, limit - fixedChars);
  const std::u16string text = Joined(*fields);
  size_t cut = fixedChars;
  for (size_t i = 0; i < N; ++i)
    cut += ((*fields)[i] = CutAtCharacter((*fields)[i], shares[i])).size();
  if (CutIsNews(route, text, cut))
    CVL_LOG(kLogError, u"%s: the text of %u characters is cut to %u", request,
            static_cast<uint32_t>(whole), static_cast<uint32_t>(cut));
}

bool CorvaleModule::GateBlocks(uint32_t gate, uint32_t state) {
  Lock guard(flagsLock);
  return (controlFlags & gate) != 0 && (controlFlags & state) != 0;
}

int32_t CorvaleModule::PostText(RequestRoute route, const char16_t* text, size_t length) {
  return NotifyCorvale(route.message, route.command, text,
                       static_cast<uint32_t>((length + 1) * sizeof(char16_t)));
}

int32_t CorvaleModule::CheckAndPostText(RequestRoute route, const char16_t* text, size_t length) {
  if (const int32_t refused = CheckManageStatus(0, 0, text)) return refused;
  return PostText(route, text, length);
}

int32_t CorvaleModule::Report2Rook(const void* record) {
  if (GateBlocks(FLAG_GATE_OFFLINE, FLAG_OFFLINE)) {
    CVL_LOG(kLogInfo, u" module is under offline status, do not Report2Rook!");
    return 0;
  }
  return NotifyCorvale(kRouteReport2Rook.message, kRouteReport2Rook.command, record,
                       kStatusRecordBytes);
}

int32_t CorvaleModule::Separate(const char16_t* reason, uint32_t crc) {
  if (GateBlocks(FLAG_GATE_RELEASE_CONTROL, FLAG_RELEASE_CONTROL)) {
    CVL_LOG(kLogInfo, u" module is under release control status, do not Separate");
    return 0;
  }
  reason = OrEmpty(reason);
  const size_t reasonChars = std::char_traits<char16_t>::length(reason);
  if (reasonChars > kMaxReasonChars) {
    CVL_LOG(kLogDetail, u"reason is too long,len is %d \n", static_cast<int32_t>(reasonChars));
    return -1;
  }
  char16_t text[kSeparateChars];
  const size_t length =
      Format(text, kSeparateChars, u"crc=%u&type=%d&reason=%s", crc, kRequestModuleType, reason)
          .length;
  if (const int32_t refused = CheckManageStatus(0, 0, text)) return refused;
  CVL_LOG(kLogDetail, u"Separate :%s!\n", text);
  return PostText(kRouteSeparate, text, length);
}

int32_t CorvaleModule::Prohibition(const char16_t* source, const char16_t* reason) {
  if (GateBlocks(FLAG_GATE_RELEASE_CONTROL, FLAG_RELEASE_CONTROL)) {
    CVL_LOG(kLogInfo, u" module is under release control status, do not Prohibition");
    return 0;
  }
  char16_t text[kProhibitionChars];
  std::array<std::u16string_view, 2> fields = {OrEmpty(source), OrEmpty(reason)};
  const size_t fixed = Format(text, kProhibitionChars, kProhibitionFormat, u"", u"").length;
  FitFields(kRouteProhibition, u"Prohibition", &fields, fixed, kProhibitionChars);
  const size_t length =
      Format(text, kProhibitionChars, kProhibitionFormat, fields[0], fields[1]).length;
  return CheckAndPostText(kRouteProhibition, text, length);
}

int32_t CorvaleModule::ReportViolate(const char16_t* name, const char16_t* description,
                                     int32_t action) {
  if (GateBlocks(FLAG_GATE_OFFLINE, FLAG_OFFLINE)) {
    CVL_LOG(kLogInfo, u" module is under offline status, do not ReportViolate!");
    return 0;
  }
  char16_t text[kReportViolateChars];
  std::array<std::u16string_view, 2> fields = {OrEmpty(name), OrEmpty(description)};
  const size_t fixed =
      Format(text, kReportViolateChars, kReportViolateFormat, u"", u"", kRequestModuleType, action)
          .length;
  FitFields(kRouteReportViolate, u"ReportViolate", &fields, fixed, kReportViolateChars);
  const size_t length = Format(text, kReportViolateChars, kReportViolateFormat, fields[0],
                               fields[1], kRequestModuleType, action)
                            .length;
  return CheckAndPostText(kRouteReportViolate, text, length);
}

int32_t CorvaleModule::ShowClientDlg(const char16_t* title, const char16_t* content,
                                     const char16_t* url) {
  if (GateBlocks(FLAG_GATE_RELEASE_CONTROL, FLAG_RELEASE_CONTROL)) {
    CVL_LOG(kLogInfo, u" module is under release control status, do not show client dlg");
    return 0;
  }
  title = OrEmpty(title);
  content = OrEmpty(content);
  url = OrEmpty(url);
  const std::array<std::u16string_view, 3> texts = {title, content, url};
  // The holders give their blocks back to the text pool however the request ends.
  std::array<std::optional<UriReader>, 3> fields;
  auto escape = [&](size_t i, std::u16string_view field) {
    fields[i].emplace(std::u16string(field).c_str());
    if (field.empty() || fields[i]->Encode()) return true;
    CVL_LOG(kLogError, u"Can not Encode Url!,Error is %u.title = %s, content = %s, url = %s",
            platform::GetLastError(), title, content, url);
    return false;
  };
  // Each field is held below the holder's limit, and the escaped fields are cut further until
  // the payload fits the block: the dialog is always shown, if shortened.
  const TextLimits limits = RequestTextLimits();
  std::array<std::u16string_view, 3> kept;
  std::array<size_t, 3> needs;
  for (size_t i = 0; i < 3; ++i) {
    kept[i] = CutAtCharacter(texts[i], limits.dialogFieldChars);
    if (!escape(i, kept[i])) return -1;
    needs[i] = fields[i]->Text().size();
  }
  char16_t text[kClientDialogChars];
  const size_t room = limits.dialogEscapedChars;
  if (needs[0] + needs[1] + needs[2] > room) {
    const std::array<size_t, 3> shares = ShareRoom(needs, room);
    for (size_t i = 0; i < 3; ++i) {
      if (needs[i] <= shares[i]) continue;
      // The longest beginning whose escaped form fits the share: the text is cut before it is
      // escaped, so no %XX is split, and more text never escapes shorter.
      size_t fits = 0;
      for (size_t over = kept[i].size(); fits < over;) {
        const size_t mid = fits + (over - fits + 1) / 2;
        if (!escape(i, CutAtCharacter(kept[i], mid))) return -1;
        if (fields[i]->Text().size() <= shares[i]) {
          fits = mid;
        } else {
          over = mid - 1;
        }
      }
      kept[i] = CutAtCharacter(kept[i], fits);
      if (!escape(i, kept[i])) return -1;
    }
  }
  const size_t whole = texts[0].size() + texts[1].size() + texts[2].size();
  const size_t cut = kept[0].size() + kept[1].size() + kept[2].size();
  if (cut == whole) {
    ForgetCut(kRouteShowClientDlg);
  } else if (CutIsNews(kRouteShowClientDlg, Joined(texts), cut)) {
    CVL_LOG(kLogError, u"ShowClientDlg: the fields of %u characters are cut to %u",
            static_cast<uint32_t>(whole), static_cast<uint32_t>(cut));
  }
  const size_t length = Format(text, kClientDialogChars, kClientDialogFormat, fields[0]->Text(),
                               fields[1]->Text(), fields[2]->Text())
                            .length;
  return CheckAndPostText(kRouteShowClientDlg, text, length);
}

CorvaleModule::TextLimits CorvaleModule::RequestTextLimits() {
  char16_t dialog[kClientDialogChars];
  const size_t dialogFixed =
      Format(dialog, kClientDialogChars, kClientDialogFormat, u"", u"", u"").length;
  char16_t remoteApp[kRemoteAppChars];
  const size_t remoteAppFixed =
      Format(remoteApp, kRemoteAppChars, kRemoteAppFormat, u"", kRemoteAppPrivilege).length;
  return {UriReader::kMaxChars - 1, std::min(kClientDialogChars - 1, kMaxTextChars) - dialogFixed,
          kMinAddressChars, kRemoteAppChars - 1 - remoteAppFixed};
}

int32_t CorvaleModule::RunRemoteApp(const char16_t* address) {
  if (GateBlocks(FLAG_GATE_RELEASE_CONTROL, FLAG_RELEASE_CONTROL)) {
    CVL_LOG(kLogInfo, u" module is under release control status, do not run remote app!");
    return 0;
  }
  address = OrEmpty(address);
  if (std::char_traits<char16_t>::length(address) < kMinAddressChars) {
    CVL_LOG(kLogError, u"Address is not valid!");
    return -1;
  }
  char16_t text[kRemoteAppChars];
  const FormatResult formatted =
      Format(text, kRemoteAppChars, kRemoteAppFormat, address, kRemoteAppPrivilege);
  if (formatted.truncated) {
    CVL_LOG(kLogError, u"Can not format string: addr = [%s], privilege = %s", address,
            kRemoteAppPrivilege);
    return -2;
  }
  return CheckAndPostText(kRouteRunRemoteApp, text, formatted.length);
}

}  // namespace corvalelib
