// Code pages of the simulated Windows: its ANSI code page is UTF-8; code page 936 goes
// through the C library's iconv. Invalid input is replaced as Windows replaces it with flags 0.
#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/sim/SimState.h"

namespace platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::string WideToUtf8(const char16_t* s, size_t n) {
  std::string out;
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = s[i];
    if (IsHigh(c) && i + 1 < n && IsLow(s[i + 1])) {
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (IsHigh(c) || IsLow(c)) {
      AppendUtf8(out, kReplacement);  // a lone surrogate
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

void AppendUtf16(std::u16string& out, uint32_t code) {
  if (code < 0x10000) {
    out += static_cast<char16_t>(code);
  } else {
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  }
}

// Decodes UTF-8, replacing each maximal invalid subpart by U+FFFD.
std::u16string Utf8ToWide(const char* s, size_t n) {
  std::u16string out;
  out.reserve(n);
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out += c;
      ++i;
      continue;
    }
    int needed = 0;
    uint32_t code = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      needed = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      needed = 2;
      code = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      needed = 3;
      code = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < needed; ++k, ++j) {
      if (j >= n || p[j] < lo || p[j] > hi) {
        ok = false;
        break;
      }
      code = (code << 6) | (p[j] & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    if (ok) {
      AppendUtf16(out, code);
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

// One iconv descriptor per thread and direction; iconv state is not shared between threads.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (valid()) iconv_close(cd_);
  }
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts one unit of input; false when the input there is invalid or incomplete.
  size_t Convert(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
    return iconv(cd_, const_cast<char**>(in), inLeft, out, outLeft);
  }

 private:
  iconv_t cd_;
};

// Code page 936 a UTF-16 unit at a time, as Windows converts it: a unit it cannot map,
// each half of a surrogate pair included, becomes '?'.
std::string WideTo936(const char16_t* s, size_t n) {
  thread_local Iconv cd("CP936", "UTF-16LE");
  std::string out;
  if (!cd.valid()) return out;
  char buffer[8];
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < 0x80) {  // ASCII is the same in 936
      out += static_cast<char>(s[i]);
      continue;
    }
    const char* in = reinterpret_cast<const char*>(s + i);
    size_t inLeft = 2;
    char* o = buffer;
    size_t outLeft = sizeof(buffer);
    if (IsHigh(s[i]) || IsLow(s[i]) ||
        cd.Convert(&in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      out += '?';
      cd.Convert(nullptr, nullptr, nullptr, nullptr);
    } else {
      out.append(buffer, o - buffer);
    }
  }
  return out;
}

// A lead byte (0x81 to 0xFE) always takes the byte after it; a pair that is no character, or a
// lead byte at the end, becomes one '?'. 0xFF is the private-use U+F8F5, as on Windows.
std::u16string From936(const char* s, size_t n) {
  thread_local Iconv cd("UTF-16LE", "CP936");
  std::u16string out;
  if (!cd.valid()) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      out += p[i++];
      continue;
    }
    if (p[i] == 0xFF) {
      out += char16_t{0xF8F5};
      ++i;
      continue;
    }
    const bool lead = p[i] >= 0x81 && p[i] <= 0xFE;
    if (lead && i + 1 >= n) {
      out += u'?';
      ++i;
      continue;
    }
    const size_t units = lead ? 2 : 1;  // 0x80 is the euro sign on its own
    const char* in = s + i;
    size_t inLeft = units;
    char16_t buffer[4];
    char* o = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof(buffer);
    if (cd.Convert(&in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      out += u'?';
      cd.Convert(nullptr, nullptr, nullptr, nullptr);
    } else {
      out.append(buffer, (o - reinterpret_cast<char*>(buffer)) / 2);
    }
    i += units;
  }
  return out;
}

bool Known(uint32_t codePage) {
  return codePage == kCodePageAnsi || codePage == kCodePageUtf8 ||
         codePage == kCodePageChineseSimplified;
}

// The converted units into the caller's buffer, which holds as many as fit of a result too
// long for it.
template <class Unit, class Target>
int Deliver(const Unit* converted, size_t count, Target* target, int capacity) {
  const auto size = static_cast<int>(count);
  if (capacity == 0) return size;
  if (size > capacity) {
    std::copy_n(converted, capacity, target);
    SetLastError(kErrorInsufficientBuffer);
    return 0;
  }
  std::copy_n(converted, size, target);
  return size;
}

template <class Out>
int Deliver(const Out& converted, typename Out::value_type* target, int capacity) {
  return Deliver(converted.data(), converted.size(), target, capacity);
}

}  // namespace

int WideCharToMultiByte(uint32_t codePage, const char16_t* source, int sourceLength, char* target,
                        int targetCapacity) {
  if (sim::detail::Injected(sim::Op::kWideCharToMultiByte)) return 0;
  if (!source || sourceLength == 0 || sourceLength < -1 || targetCapacity < 0 ||
      (targetCapacity > 0 && !target) || !Known(codePage)) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  size_t n = sourceLength == -1 ? std::char_traits<char16_t>::length(source) + 1
                                : static_cast<size_t>(sourceLength);
  const std::string converted =
      codePage == kCodePageChineseSimplified ? WideTo936(source, n) : WideToUtf8(source, n);
  return Deliver(converted, target, targetCapacity);
}

int MultiByteToWideChar(uint32_t codePage, const char* source, int sourceLength, char16_t* target,
                        int targetCapacity) {
  if (sim::detail::Injected(sim::Op::kMultiByteToWideChar)) return 0;
  if (!source || sourceLength == 0 || sourceLength < -1 || targetCapacity < 0 ||
      (targetCapacity > 0 && !target) || !Known(codePage)) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  size_t n = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceLength);
  // ASCII, nearly every text, reads the same in both code pages: widened as it is.
  if (std::all_of(source, source + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return Deliver(source, n, target, targetCapacity);
  const std::u16string converted =
      codePage == kCodePageChineseSimplified ? From936(source, n) : Utf8ToWide(source, n);
  return Deliver(converted, target, targetCapacity);
}

uint32_t GetAnsiCodePage() { return kCodePageUtf8; }

}  // namespace platform

namespace sim::detail {

std::string ToUtf8(std::u16string_view text) {
  return platform::WideToUtf8(text.data(), text.size());
}

std::u16string FromUtf8(std::string_view text) {
  return platform::Utf8ToWide(text.data(), text.size());
}

// Simple upper case of the letters of the scripts that names here use: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic. Other characters have no case or compare exactly.
char16_t FoldCase(char16_t c) {
  auto odd = [c] { return (c & 1) != 0; };
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c < 0xB5) return c;
  if (c == 0xFF) return 0x178;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && odd()) return c - 1;
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !odd()) return c - 1;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

}  // namespace sim::detail
