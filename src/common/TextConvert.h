// Conversions between UTF-16 and narrow text: the ANSI code page (INI files and the paths
// that open them) and UTF-8 (the status record). Each converts its whole input up to the
// terminating NUL; a null pointer counts as empty. A conversion that fails, or whose result
// would be empty, gives the empty string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvalelib {

std::string WideToAnsi(const char16_t* text);
std::string WideToUtf8(const char16_t* text);
std::u16string AnsiToWide(const char* text);

// The same for any code page the seam converts (936 for exception messages and the log).
std::string WideToCodePage(uint32_t codePage, std::u16string_view text);
std::u16string CodePageToWide(uint32_t codePage, std::string_view text);

}  // namespace corvalelib
