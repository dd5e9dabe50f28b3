#include "common/text/TextConvert.h"

#include <climits>

#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "platform/Types.h"

namespace corvalelib {

namespace {

// Asks for the size, then converts. The explicit length keeps the terminator out of the
// result, and an empty input away from the API, which refuses a length of 0.
template <class Out, class In, class Api>
Out ConvertWhole(std::basic_string_view<In> text, Api api) {
  Out out;
  if (text.empty() || text.size() > INT_MAX) return out;
  const int source = static_cast<int>(text.size());
  const int size = api(text.data(), source, nullptr, 0);
  if (size <= 0) return out;
  out.resize(size);
  if (api(text.data(), source, out.data(), size) != size) out.clear();
  return out;
}

template <class Out>
Out ToNarrow(uint32_t codePage, std::u16string_view text) {
  return ConvertWhole<Out>(
      text, [codePage](const char16_t* source, int length, char* target, int capacity) {
        return platform::WideCharToMultiByte(codePage, source, length, target, capacity);
      });
}

// A code page gives a unit for one to four of its bytes, so the text is converted at once
// into room of a unit a byte behind what out holds, without asking for the size; should one
// ever give more, the size is asked for after all. A failure leaves out as it was.
void AppendWide(uint32_t codePage, std::string_view text, std::u16string* out) {
  const auto api = [codePage](const char* source, int length, char16_t* target, int capacity) {
    return platform::MultiByteToWideChar(codePage, source, length, target, capacity);
  };
  if (text.empty() || text.size() > INT_MAX) return;
  const int source = static_cast<int>(text.size());
  const size_t held = out->size();
  out->resize(held + text.size());
  const int size = api(text.data(), source, out->data() + held, source);
  out->resize(held + (size > 0 ? static_cast<size_t>(size) : 0));
  if (size > 0 || platform::GetLastError() != platform::kErrorInsufficientBuffer) return;
  out->append(ConvertWhole<std::u16string>(text, api));
}

std::u16string ToWide(uint32_t codePage, std::string_view text) {
  std::u16string out;
  AppendWide(codePage, text, &out);
  return out;
}

std::u16string_view Whole(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

AnsiString WideToAnsi(const char16_t* text) {
  return ToNarrow<AnsiString>(platform::kCodePageAnsi, Whole(text));
}

Utf8String WideToUtf8(const char16_t* text) {
  return ToNarrow<Utf8String>(platform::kCodePageUtf8, Whole(text));
}

std::u16string AnsiToWide(const char* text) {
  return ToWide(platform::kCodePageAnsi, text ? std::string_view(text) : std::string_view());
}

std::u16string AnsiToWide(AnsiStringView text) {
  return ToWide(platform::kCodePageAnsi, AsBytes(text));
}

void AppendAnsiToWide(AnsiStringView text, std::u16string* out) {
  AppendWide(platform::kCodePageAnsi, AsBytes(text), out);
}

Cp936String WideToCp936(std::u16string_view text) {
  return ToNarrow<Cp936String>(platform::kCodePageChineseSimplified, text);
}

std::u16string Cp936ToWide(Cp936StringView text) {
  return ToWide(platform::kCodePageChineseSimplified, AsBytes(text));
}

std::string WideToCodePage(uint32_t codePage, std::u16string_view text) {
  return ToNarrow<std::string>(codePage, text);
}

std::u16string CodePageToWide(uint32_t codePage, std::string_view text) {
  return ToWide(codePage, text);
}

}  // namespace corvalelib
