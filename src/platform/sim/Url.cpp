// URL escaping of the simulated Windows: a path segment percent-encoded as RFC 3986 asks,
// within UrlEscapeW's size protocol.
#include "platform/Url.h"

#include "platform/Types.h"
#include "platform/sim/SimState.h"

namespace {

bool IsUnreserved(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

// Units from 0x100 up stay as they are: percent-encoding one would take more than the three
// characters per character that a caller of UrlEscapeW may plan for, and Windows keeps them.
bool NeedsEscape(char16_t c) { return c < 0x100 && !IsUnreserved(c); }

int32_t HresultFromWin32(uint32_t error) {
  return error == 0 ? 0 : static_cast<int32_t>((error & 0xFFFF) | 0x80070000u);
}

}  // namespace

namespace platform {

int32_t UrlEscape(const char16_t* text, char16_t* escaped, uint32_t* chars, uint32_t flags) {
  if (auto error = sim::detail::TakeFault(sim::Op::kUrlEscape)) {
    SetLastError(*error);
    return HresultFromWin32(*error);
  }
  if (!text || !escaped || !chars || flags != kUrlEscapeSegmentOnly) return kEInvalidArg;
  uint32_t needed = 1;  // the NUL
  for (const char16_t* p = text; *p; ++p) needed += NeedsEscape(*p) ? 3 : 1;
  if (*chars < needed) {
    *chars = needed;
    return kEPointer;
  }
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  char16_t* out = escaped;
  for (const char16_t* p = text; *p; ++p) {
    if (NeedsEscape(*p)) {
      *out++ = u'%';
      *out++ = kHex[*p >> 4];
      *out++ = kHex[*p & 15];
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
  *chars = needed - 1;
  return kSOk;
}

}  // namespace platform
