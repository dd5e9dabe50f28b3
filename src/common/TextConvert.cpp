#include "common/TextConvert.h"

#include <climits>

#include "platform/CodePage.h"

namespace corvalelib {

namespace {

// Asks for the size, then converts. The explicit length keeps the terminator out of the
// result, and an empty input away from the API, which refuses a length of 0.
template <class Out, class In, class Api>
Out ConvertWhole(const In* text, Api api) {
  Out out;
  const size_t length = text ? std::char_traits<In>::length(text) : 0;
  if (length == 0 || length > INT_MAX) return out;
  const int source = static_cast<int>(length);
  const int size = api(text, source, nullptr, 0);
  if (size <= 0) return out;
  out.resize(size);
  if (api(text, source, out.data(), size) != size) out.clear();
  return out;
}

auto ToCodePage(uint32_t codePage) {
  return [codePage](const char16_t* text, int length, char* target, int capacity) {
    return platform::WideCharToMultiByte(codePage, text, length, target, capacity);
  };
}

}  // namespace

std::string WideToAnsi(const char16_t* text) {
  return ConvertWhole<std::string>(text, ToCodePage(platform::kCodePageAnsi));
}

std::string WideToUtf8(const char16_t* text) {
  return ConvertWhole<std::string>(text, ToCodePage(platform::kCodePageUtf8));
}

std::u16string AnsiToWide(const char* text) {
  return ConvertWhole<std::u16string>(text, [](const char* source, int length, char16_t* target,
                                               int capacity) {
    return platform::MultiByteToWideChar(platform::kCodePageAnsi, source, length, target, capacity);
  });
}

}  // namespace corvalelib
