// Code-page conversions (WideCharToMultiByte / MultiByteToWideChar with flags 0 and no
// default character). A length of -1 means NUL-terminated, terminator included; a capacity of
// 0 asks for the size. Results and last-error values are those of Windows: 0 on failure with
// ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER or ERROR_NO_UNICODE_TRANSLATION.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kCodePageAnsi = 0;  // CP_ACP
inline constexpr uint32_t kCodePageChineseSimplified = 936;
inline constexpr uint32_t kCodePageUtf8 = 65001;  // CP_UTF8

int WideCharToMultiByte(uint32_t codePage, const char16_t* source, int sourceLength, char* target,
                        int targetCapacity);
int MultiByteToWideChar(uint32_t codePage, const char* source, int sourceLength, char16_t* target,
                        int targetCapacity);

// The code page that kCodePageAnsi stands for (GetACP).
uint32_t GetAnsiCodePage();

}  // namespace platform
