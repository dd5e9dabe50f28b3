#include "module/ModuleBase.h"

#include <algorithm>
#include <cstring>

#include "common/CorvaleLog.h"
#include "common/Exception.h"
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

void ModuleBase::Deliver(uint32_t messageId, uint16_t number, uint32_t media, uint32_t command,
                         GlobalBufferNode* block) {
  // The block is stored before the post is visible: a host thread that reacts at once
  // blocks in GetModuleData on pendingLock until the block is there.
  Lock guard(pendingLock);
  if (block) {
    if (auto it = pendingTable.find(number); it != pendingTable.end()) {
      // The numbers wrapped onto a block the host never fetched: it goes back to its class.
      ModuleBuffer::ReleaseBuffer(it->second->owner, it->second);
      it->second = block;
    } else {
      try {
        pendingTable.emplace(number, block);
      } catch (...) {
        ModuleBuffer::ReleaseBuffer(block->owner, block);  // no room in the table: nothing posted
        throw;
      }
    }
  }
  // A refused post is not detected: the block waits like any other.
  platform::PostThreadMessage(hostThreadId, messageId, PackWParam(moduleId, number),
                              PackLParam(media, command));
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
  // The block is taken before anything is posted, so a pool failure posts nothing.
  GlobalBufferNode* block = nullptr;
  if (length != 0) {
    block = bufferPool.Alloc(length);
    std::memcpy(block->data, data, length);
    block->used = length;
  }
  const uint16_t number = NextMessageNumber();
  const uint32_t media = length != 0 ? kMediaBytes : kMediaNone;
  CVL_LOG(kLogTrace,
          u"Post message : id = %d, msgid = %d, modid = %d, media = %d, cmd = %d, len = %u",
          messageId, number, moduleId, media, command & 15, length);
  Deliver(messageId, number, media, command, block);
  return 0;
}

int32_t ModuleBase::NotifyCorvaleText(uint32_t messageId, uint32_t command, const char16_t* text) {
  if (!text || !*text) return -1;
  const size_t chars = std::char_traits<char16_t>::length(text);
  // A text beyond the largest class makes the pool throw.
  const auto bytes = static_cast<uint32_t>(std::min<size_t>(chars * 2, UINT32_MAX));
  GlobalBufferNode* block = bufferPool.Alloc(bytes);
  std::memcpy(block->data, text, bytes);
  block->used = bytes;
  Deliver(messageId, NextMessageNumber(), kMediaText, command, block);
  return 0;
}

int32_t ModuleBase::GetModuleData(uint32_t number, void* buffer, uint32_t size, uint32_t* length) {
  Lock guard(pendingLock);
  auto it = pendingTable.find(number);
  if (it == pendingTable.end()) {
    CVL_LOG(kLogError, u"msgid = %u was not found!", number);
    return -1;
  }
  GlobalBufferNode* block = it->second;
  if (!buffer || size == 0 || !length) return static_cast<int32_t>(block->used);
  if (size < block->used) {
    // Copying would overrun the host's buffer; the block waits for a large enough one.
    *length = block->used;
    CVL_LOG(kLogError, u"msgid = %u needs %u bytes, the buffer has %u; the block stays", number,
            block->used, size);
    return -2;
  }
  std::memcpy(buffer, block->data, block->used);
  *length = block->used;
  const uint32_t used = block->used;
  ModuleBuffer::ReleaseBuffer(block->owner, block);
  pendingTable.erase(it);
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

}  // namespace corvalelib
