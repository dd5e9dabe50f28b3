// The module object's class chain: the interface of the seven exports, the host message
// channel (ModuleBase) and the control flags with the notification dispatch (CorvaleModule).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/Lock.h"
#include "module/Buffer.h"
#include "module/HostProtocol.h"

namespace corvalelib {

class ModuleInterface {
 public:
  virtual void ReadRule(const RuleFileEntry* entries, uint32_t count) = 0;
  virtual void NotifyModule(uint32_t id, uintptr_t a, uintptr_t b) = 0;
  virtual void GetModuleVersion(ModuleVersion* version) = 0;
  virtual void TestRule() = 0;
  virtual void SetReciveThreadID(uint32_t threadId) = 0;
  virtual int32_t GetModuleData(uint32_t number, void* buffer, uint32_t size, uint32_t* length) = 0;
  virtual int32_t GetModuleDataFromFile(uint32_t number, void* buffer, uint32_t size,
                                        uint32_t* length) = 0;
  virtual ~ModuleInterface();
};

// The channel: thread messages to the host thread, data blocks waiting under their message
// number until the host collects them.
class ModuleBase : public ModuleInterface {
 public:
  // The class counts of the channel's pool.
  static constexpr ModuleBuffer::Counts kPoolCounts = {20, 20, 20, 10, 2};

  ModuleBase();
  ~ModuleBase() override;

  void ReadRule(const RuleFileEntry* entries, uint32_t count) override;
  void NotifyModule(uint32_t id, uintptr_t a, uintptr_t b) override;
  void SetReciveThreadID(uint32_t threadId) override;
  int32_t GetModuleData(uint32_t number, void* buffer, uint32_t size, uint32_t* length) override;
  int32_t GetModuleDataFromFile(uint32_t number, void* buffer, uint32_t size,
                                uint32_t* length) override;

  virtual void OnNotify(uint32_t id, uintptr_t a, uintptr_t b) = 0;
  virtual bool PreNotify(uint32_t id, uintptr_t a, uintptr_t b);
  virtual void OnUnlistedNotify(uint32_t id, uintptr_t a, uintptr_t b);
  // 0 posted; -1 refused (too long, data missing, or the post refused: logged, the block
  // dropped).
  virtual int32_t NotifyCorvale(uint32_t messageId, uint32_t command, const void* data,
                                uint32_t length);
  // 0 posted; -1 for an empty text or a refused post.
  virtual int32_t NotifyCorvaleText(uint32_t messageId, uint32_t command, const char16_t* text);
  virtual void OnInitilize();
  virtual void OnSetModuleId();
  virtual void OnReadRule(const RuleFileEntry* entries, uint32_t count);
  virtual void OnModuleExit();
  virtual void OnNotify1424(uint32_t value);
  virtual void OnNotify1428(uintptr_t a, uintptr_t b);
  virtual void OnNotify1329(bool on);
  virtual void OnReleaseControl(bool released);
  virtual void OnNotify1426(uintptr_t b, uintptr_t a);
  virtual bool OnQuery1327();
  virtual void OnOffLine();
  virtual void OnOnLine();
  virtual void OnNotify1125(const char16_t* text);
  virtual void OnNotify1324(bool first, const char16_t* text);
  virtual void OnNotify1425(uint32_t value, uintptr_t b);

  uint32_t ModuleId() const { return moduleId; }
  uint32_t HostThreadId() const { return hostThreadId; }
  ModuleBuffer& Pool() { return bufferPool; }
  size_t PendingCount();
  // Posts the platform refused since construction.
  uint32_t RefusedPosts() const { return refusedPosts.load(std::memory_order_relaxed); }

 private:
  uint16_t NextMessageNumber();
  // Stores the block (if any) and posts, under one hold of pendingLock. A refused post is
  // logged and its block goes back to the pool: false.
  bool Deliver(uint32_t messageId, uint16_t number, uint32_t media, uint32_t command,
               PooledBlock block);

  uint16_t messageCounter = 1;
  Mutex counterLock;
  // Set by the host's calls on its threads, read by every post on the cycle's.
  std::atomic<uint32_t> moduleId{0};
  std::atomic<uint32_t> hostThreadId{0};
  std::map<uint32_t, GlobalBufferNode*> pendingTable;
  Mutex pendingLock;
  ModuleBuffer bufferPool;
  std::atomic<uint32_t> refusedPosts{0};
};

// Control flags, request bookkeeping and the notification dispatch.
class CorvaleModule : public ModuleBase {
 public:
  static constexpr uint32_t FLAG_RELEASE_CONTROL = 1u << 31;
  static constexpr uint32_t FLAG_OFFLINE = 1u << 30;
  static constexpr uint32_t FLAG_GATE_OFFLINE = 1u << 1;
  static constexpr uint32_t FLAG_GATE_RELEASE_CONTROL = 1u << 0;

  void OnNotify(uint32_t id, uintptr_t a, uintptr_t b) override;
  virtual int32_t NextSequence();
  virtual int32_t CheckManageStatus(uint32_t kind, uint32_t id, const char16_t* text);
  // The current violation text; false when there is none.
  virtual bool QueryViolateInfo(std::u16string* text);

  uint32_t ControlFlags();

  // --- Requests to the host ------------------------------------------------------------------
  // Each waits behind its gate (blocked: a level-I line and 0). The text requests return a
  // refusal of CheckManageStatus unchanged, else NotifyCorvale's result (0 posted, -1 refused);
  // a null text counts as the empty one.
  int32_t Report2Rook(const void* record);  // kStatusRecordBytes bytes
  // -1 for a reason of more than 512 characters.
  int32_t Separate(const char16_t* reason, uint32_t crc);
  int32_t Prohibition(const char16_t* source, const char16_t* reason);
  int32_t ReportViolate(const char16_t* name, const char16_t* description, int32_t action);
  // -1 when a field cannot be escaped (999 characters or more, or UrlEscapeW fails).
  int32_t ShowClientDlg(const char16_t* title, const char16_t* content, const char16_t* url);
  // -1 for an address of 9 characters or fewer, -2 for one of more than 104.
  int32_t RunRemoteApp(const char16_t* address);
  // --- end of the requests

  // Where the requests that carry policy texts cut or refuse them, in characters.
  struct TextLimits {
    size_t dialogFieldChars;    // each dialog field is cut to this many before it is escaped
    size_t dialogEscapedChars;  // the three escaped fields together; beyond it they are cut
    size_t remoteAppMinChars;   // a shorter address is refused
    size_t remoteAppMaxChars;   // so is a longer one
  };
  static TextLimits RequestTextLimits();

 protected:
  void OnGetViolateInfo(char16_t* buffer, uintptr_t capacity);

  std::atomic<int32_t> sequence{1};
  std::map<uint32_t, std::u16string> statusTable;
  uint32_t controlFlags = 0;  // under flagsLock
  Mutex flagsLock;

 private:
  void ChangeFlags(uint32_t set, uint32_t clear);

  // Requests: whether a gate is set and the state it guards holds (under flagsLock); the text
  // and its NUL posted.
  bool GateBlocks(uint32_t gate, uint32_t state);
  int32_t PostText(RequestRoute route, const char16_t* text, size_t length);
  // The common tail: CheckManageStatus, then PostText.
  int32_t CheckAndPostText(RequestRoute route, const char16_t* text, size_t length);
  // Cuts the fields, at a character boundary, so that the text (the fields and fixedChars
  // characters of its own) fits its buffer and the block; a cut is logged once until the text
  // or its cut changes.
  template <size_t N>
  void FitFields(RequestRoute route, const char16_t* request,
                 std::array<std::u16string_view, N>* fields, size_t fixedChars, size_t bufferChars);
  // Whether a cut is news: the request's first, or of another text or length than the last.
  bool CutIsNews(RequestRoute route, std::u16string_view text, size_t cutChars);
  void ForgetCut(RequestRoute route);

  struct CutNote {
    std::u16string text;
    size_t cutChars = 0;
  };
  std::map<uint32_t, CutNote> cutNotes;  // by route, under cutLock
  Mutex cutLock;
};

}  // namespace corvalelib
