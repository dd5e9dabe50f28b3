/*
 * Converts between UTF-16 and code pages through one template that works in both directions. The
 * pointer versions choose the code page and wrap their text in a view; the view versions supply
 * the platform call as a lambda. Since failure also yields an empty string, a caller cannot tell
 * it from empty input.
 */
#include "common/TextConvert.h"

#include <climits>

#include "platform/CodePage.h"

namespace corvalelib {

namespace {

// Asks for the size, then converts. The explicit length keeps the terminator out of the
// result, and an empty input away from the API, which refuses a length of 0.
template <class Out, class In, class Api>
Out ConvertWhole(std::basic_string_view<In> text, Api api) {
  Out out;
  // The API counts in int, so a longer text would not survive the cast below.
  if (text.empty() || text.size() > INT_MAX) return out;
  const int source = static_cast<int>(text.size());
  const int size = api(text.data(), source, nullptr, 0);
  if (size <= 0) return out;
  out.resize(size);
  // A second call that fails or writes another length would leave a partly filled string, so the
  // result is dropped whole.
  if (api(text.data(), source, out.data(), size) != size) out.clear();
  return out;
}

template <class Char>
std::basic_string_view<Char> Whole(const Char* text) {
  // Building a view from a pointer reads up to the NUL, so null must not reach that constructor.
  return text ? std::basic_string_view<Char>(text) : std::basic_string_view<Char>();
}

}  // namespace

std::string WideToCodePage(uint32_t codePage, std::u16string_view text) {
  return ConvertWhole<std::string>(
      text, [codePage](const char16_t* source, int length, char* target, int capacity) {
        return platform::WideCharToMultiByte(codePage, source, length, target, capacity);
      });
}

// The view's length decides where the text ends, so a NUL inside it is converted like other
// characters.
std::u16string CodePageToWide(uint32_t codePage, std::string_view text) {
  return ConvertWhole<std::u16string>(
      text, [codePage](const char* source, int length, char16_t* target, int capacity) {
        return platform::MultiByteToWideChar(codePage, source, length, target, capacity);
      });
}

std::string WideToAnsi(const char16_t* text) {
  return WideToCodePage(platform::kCodePageAnsi, Whole(text));
}

std::string WideToUtf8(const char16_t* text) {
  return WideToCodePage(platform::kCodePageUtf8, Whole(text));
}

std::u16string AnsiToWide(const char* text) {
  return CodePageToWide(platform::kCodePageAnsi, Whole(text));
}

}  // namespace corvalelib
