/*
 * SafeWrite holds the sink's own mutex across the virtual Write, so concurrent callers take turns.
 */
#include "common/log/LogProvider.h"

namespace corvalelib {

LogProvider::~LogProvider() = default;

int32_t LogProviderBase::SafeWrite(const char16_t* text, int32_t length) {
  Lock guard(mutex);
  return Write(text, length);
}

}  // namespace corvalelib
