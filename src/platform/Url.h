// URL escaping (UrlEscapeW of the shell's lightweight utility library).
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform {

// UrlEscapeW's flag: the text is one path segment, so '/', '?' and '#' are escaped too.
inline constexpr uint32_t kUrlEscapeSegmentOnly = 0x2000;

// UrlEscapeW(text, escaped, chars, flags): *chars is the capacity of `escaped` in characters.
// S_OK with *chars the characters written (the NUL not counted); a capacity too small gives
// E_POINTER with *chars the capacity needed (the NUL counted) and leaves `escaped` unspecified;
// a null argument gives E_INVALIDARG.
//
// Windows escapes controls, space, " # & / < > ? [ \ ] ^ ` { | }, DEL and 0x80-0xFF as %XX and
// leaves letters, digits, the other punctuation and every unit from 0x100 up as they are. The
// sim escapes every ASCII character but letters, digits and - . _ ~ (so also the punctuation
// Windows keeps), escapes 0x80-0xFF as Windows does and keeps units from 0x100 up: an escaped
// text never has more than three characters per character. The sim knows no other flag and
// refuses one with E_INVALIDARG.
int32_t UrlEscape(const char16_t* text, char16_t* escaped, uint32_t* chars, uint32_t flags);

}  // namespace platform
