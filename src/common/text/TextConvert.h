// Conversions between UTF-16 and narrow text, typed by encoding (common/text/NarrowString.h): the
// ANSI code page (INI files and the paths that open them), UTF-8 (the status record) and code
// page 936 (exception messages). A pointer converts its text up to the terminating NUL and
// counts as empty when null; a view converts all of its bytes. A conversion that fails, or
// whose result would be empty, gives the empty string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/NarrowString.h"

namespace corvalelib {

AnsiString WideToAnsi(const char16_t* text);
Utf8String WideToUtf8(const char16_t* text);
std::u16string AnsiToWide(const char* text);
std::u16string AnsiToWide(AnsiStringView text);
// AnsiToWide(text) appended to out, without a string of its own: many texts read into one
// buffer allocate only as it grows.
void AppendAnsiToWide(AnsiStringView text, std::u16string* out);

Cp936String WideToCp936(std::u16string_view text);
std::u16string Cp936ToWide(Cp936StringView text);

// For a code page chosen at run time; the bytes carry no encoding type.
std::string WideToCodePage(uint32_t codePage, std::u16string_view text);
std::u16string CodePageToWide(uint32_t codePage, std::string_view text);

}  // namespace corvalelib
