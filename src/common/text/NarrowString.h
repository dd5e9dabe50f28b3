// Narrow text carries its encoding in its type. Three encodings travel as bytes: the ANSI code
// page (INI files and the paths that open them), UTF-8 (the status record) and code page 936
// (exception messages and the log file). Each is a std::basic_string over char with traits of
// its own, so one is never taken for another: an AnsiString handed where a Utf8StringView is
// expected does not compile, and neither converts to std::string. A string literal converts to
// each of them (it is ASCII, which reads the same in all three).
//
//   AnsiString value = doc.GetString("qen", "cvl_qen_title", "");  // from the INI file
//   std::u16string title = AnsiToWide(value);                        // UTF-16 from here on
//   Utf8String record = WideToUtf8(title.c_str());                   // for the status record
#pragma once

#include <string>
#include <string_view>

namespace corvalelib {

struct AnsiTraits : std::char_traits<char> {};
struct Utf8Traits : std::char_traits<char> {};
struct Cp936Traits : std::char_traits<char> {};

using AnsiString = std::basic_string<char, AnsiTraits>;
using AnsiStringView = std::basic_string_view<char, AnsiTraits>;
using Utf8String = std::basic_string<char, Utf8Traits>;
using Utf8StringView = std::basic_string_view<char, Utf8Traits>;
using Cp936String = std::basic_string<char, Cp936Traits>;
using Cp936StringView = std::basic_string_view<char, Cp936Traits>;

// The bytes of a text, for an interface that takes bytes of any encoding (a file, a record).
template <class Traits>
std::string_view AsBytes(std::basic_string_view<char, Traits> text) {
  return {text.data(), text.size()};
}
template <class Traits>
std::string_view AsBytes(const std::basic_string<char, Traits>& text) {
  return {text.data(), text.size()};
}

}  // namespace corvalelib
