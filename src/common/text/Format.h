// A small printf-style formatter for the conversions the module uses:
//   %s %d %i %u %x %X %p %%, flags '-' and '0', a width, and the length letters 'l' and 'h'.
// A format literal is checked against its arguments at compile time (FormatString); a format
// known only at run time is checked as it is used, and a conversion without a fitting argument
// prints "(bad)" instead of reading one. Output is cut at the capacity and always terminated.
// %d and %u print the 32-bit value, %p eight upper-case hex digits, as the 32-bit DLL does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvalelib {

enum class ArgKind : uint8_t { kNone, kSigned, kUnsigned, kPointer, kWideString, kNarrowString };

struct FormatArg {
  ArgKind kind = ArgKind::kNone;
  union {
    int32_t i;
    uint32_t u;
    uintptr_t p;
    const char16_t* ws;
    const char* ns;
  };
  size_t length = 0;  // of a string; npos when NUL-terminated
};

using FormatArgs = std::span<const FormatArg>;

namespace format_detail {

template <class T>
inline constexpr bool kIsCharType =
    std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t> ||
    std::is_same_v<T, wchar_t>;

// The kind an argument type is formatted as, or kNone when no conversion takes it. Integers
// wider than 32 bits are refused: the 32-bit DLL's conversions take 32-bit values.
template <class T>
constexpr ArgKind KindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool> || kIsCharType<U>) {
    return ArgKind::kNone;
  } else if constexpr (std::is_integral_v<U>) {
    if constexpr (sizeof(U) > 4) return ArgKind::kNone;
    return std::is_signed_v<U> ? ArgKind::kSigned : ArgKind::kUnsigned;
  } else if constexpr (std::is_same_v<std::decay_t<U>, const char16_t*> ||
                       std::is_same_v<std::decay_t<U>, char16_t*> ||
                       std::is_same_v<U, std::u16string> ||
                       std::is_same_v<U, std::u16string_view>) {
    return ArgKind::kWideString;
  } else if constexpr (std::is_same_v<std::decay_t<U>, const char*> ||
                       std::is_same_v<std::decay_t<U>, char*> || std::is_same_v<U, std::string> ||
                       std::is_same_v<U, std::string_view>) {
    return ArgKind::kNarrowString;
  } else if constexpr (std::is_pointer_v<std::decay_t<U>> || std::is_null_pointer_v<U>) {
    return ArgKind::kPointer;
  } else {
    return ArgKind::kNone;
  }
}

template <class Char>
constexpr ArgKind StringKind() {
  return std::is_same_v<Char, char16_t> ? ArgKind::kWideString : ArgKind::kNarrowString;
}

// Whether a conversion letter takes an argument of the kind.
template <class Char>
constexpr bool Accepts(char conversion, ArgKind kind) {
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      return kind == ArgKind::kSigned || kind == ArgKind::kUnsigned;
    case 'p':
      return kind == ArgKind::kSigned || kind == ArgKind::kUnsigned || kind == ArgKind::kPointer;
    case 's':
      return kind == StringKind<Char>();
    default:
      return false;
  }
}

void CompileTimeFormatError(const char* why);  // never defined: reached only on a bad format

// Walks a format; calls onConversion(letter) for each conversion that takes an argument.
// Returns false for a malformed conversion.
template <class Char, class F>
constexpr bool ParseConversions(const Char* format, F&& onConversion) {
  for (const Char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    while (*p == 'l' || *p == 'h') ++p;
    const Char c = *p;
    if (!(c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'p' || c == 's'))
      return false;
    onConversion(static_cast<char>(c));
  }
  return true;
}

}  // namespace format_detail

// A format literal whose conversions have been checked against the argument types.
template <class Char, class... Args>
class BasicFormatString {
 public:
  template <size_t N>
  consteval BasicFormatString(const Char (&format)[N]) : format_(format) {
    constexpr ArgKind kinds[] = {format_detail::KindOf<Args>()..., ArgKind::kNone};
    for (size_t i = 0; i < sizeof...(Args); ++i)
      if (kinds[i] == ArgKind::kNone)
        format_detail::CompileTimeFormatError("an argument type no conversion takes");
    size_t used = 0;
    bool fits = true;
    const bool wellFormed = format_detail::ParseConversions(format, [&](char conversion) {
      if (used >= sizeof...(Args) || !format_detail::Accepts<Char>(conversion, kinds[used]))
        fits = false;
      ++used;
    });
    if (!wellFormed) format_detail::CompileTimeFormatError("a malformed conversion");
    if (!fits) format_detail::CompileTimeFormatError("a conversion that does not fit its argument");
    if (used != sizeof...(Args)) format_detail::CompileTimeFormatError("too many arguments");
  }
  const Char* get() const { return format_; }

 private:
  const Char* format_;
};

template <class... Args>
using WideFormat = BasicFormatString<char16_t, std::type_identity_t<Args>...>;
template <class... Args>
using NarrowFormat = BasicFormatString<char, std::type_identity_t<Args>...>;

template <class T>
FormatArg MakeFormatArg(const T& value) {
  using U = std::remove_cvref_t<T>;
  FormatArg arg;
  arg.kind = format_detail::KindOf<T>();
  arg.length = std::string_view::npos;
  if constexpr (std::is_integral_v<U>) {
    if constexpr (std::is_signed_v<U>) {
      arg.i = static_cast<int32_t>(value);
    } else {
      arg.u = static_cast<uint32_t>(value);
    }
  } else if constexpr (std::is_same_v<U, std::u16string> ||
                       std::is_same_v<U, std::u16string_view>) {
    arg.ws = value.data();
    arg.length = value.size();
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
    arg.ns = value.data();
    arg.length = value.size();
  } else if constexpr (format_detail::KindOf<T>() == ArgKind::kWideString) {
    arg.ws = value;
  } else if constexpr (format_detail::KindOf<T>() == ArgKind::kNarrowString) {
    arg.ns = value;
  } else {
    arg.p = reinterpret_cast<uintptr_t>(value);
  }
  return arg;
}

struct FormatResult {
  size_t length;   // characters written, terminator excluded
  bool truncated;  // the text did not fit and was cut
};

// Formats into out[0..capacity), always NUL-terminated when capacity > 0.
FormatResult FormatV(char16_t* out, size_t capacity, const char16_t* format, FormatArgs args);
FormatResult FormatV(char* out, size_t capacity, const char* format, FormatArgs args);

template <class... Args>
FormatResult Format(char16_t* out, size_t capacity, WideFormat<Args...> format,
                    const Args&... args) {
  const FormatArg packed[] = {MakeFormatArg(args)..., FormatArg{}};
  return FormatV(out, capacity, format.get(), FormatArgs(packed, sizeof...(Args)));
}

template <class... Args>
FormatResult Format(char* out, size_t capacity, NarrowFormat<Args...> format, const Args&... args) {
  const FormatArg packed[] = {MakeFormatArg(args)..., FormatArg{}};
  return FormatV(out, capacity, format.get(), FormatArgs(packed, sizeof...(Args)));
}

}  // namespace corvalelib
