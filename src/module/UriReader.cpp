#include "module/UriReader.h"

#include <cstring>

#include "common/Exception.h"
#include "platform/LastError.h"
#include "platform/Types.h"
#include "platform/Url.h"

namespace corvalelib {

namespace {
std::atomic<TextPool*> installed{nullptr};
}

ModuleBuffer& TextPool::Armed() {
  if (!armed.load(std::memory_order_acquire)) {
    Lock guard(armLock);
    if (!armed.load(std::memory_order_relaxed) && pool.Init(kCounts) != ModuleBuffer::kHeapFailed)
      armed.store(true, std::memory_order_release);
  }
  return pool;
}

TextPool* InstalledTextPool() { return installed.load(); }
void InstallTextPool(TextPool* pool) { installed.store(pool); }

UriReader::UriReader(const char16_t* text) {
  TextPool* textPool = InstalledTextPool();
  if (!textPool) CVL_THROW(LibException, u"ModuleBuffer不能在未初始化以前使用");
  pool = &textPool->Armed();
  if (!text || !*text) return;
  uint32_t n = 0;
  while (n < kMaxChars && text[n]) ++n;
  if (n == kMaxChars) n = 0;
  // The cleared block holds the NUL after the copy.
  block.reset(pool->AllocZeroed(2 * n + 2));
  std::memcpy(block->data, text, n * sizeof(char16_t));
  block->used = n;
}

std::u16string_view UriReader::Text() const {
  if (!block) return u"";  // not {}: a null view would print as "(null)"
  return {static_cast<const char16_t*>(block->data), block->used};
}

bool UriReader::Encode() {
  if (Text().empty()) {
    platform::SetLastError(platform::kErrorInvalidParameter);
    return false;
  }
  // Three characters per character and the NUL, as UrlEscapeW may need.
  const uint32_t used = block->used;
  PooledBlock escaped(pool->AllocZeroed(6 * used + 2));
  uint32_t chars = 3 * used + 1;
  if (platform::UrlEscape(static_cast<const char16_t*>(block->data),
                          static_cast<char16_t*>(escaped->data), &chars,
                          platform::kUrlEscapeSegmentOnly) != platform::kSOk)
    return false;  // the new block goes back, the text stays
  escaped->used = chars;
  block = std::move(escaped);
  return true;
}

}  // namespace corvalelib
