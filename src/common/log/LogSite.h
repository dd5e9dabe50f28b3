// Where a log line is written from: the source file, the qualified function and the source line,
// captured by CVL_LOG_SITE() where it is written. A helper that logs for its caller takes the
// caller's site, so that its lines show the operation they belong to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvalelib {

struct LogSite {
  const char16_t* file;  // from the source file's name on, where that splits as the whole path
  const char16_t* function;
  int32_t line;
};

namespace log_detail {

// The qualified function name out of __PRETTY_FUNCTION__ ("virtual int32_t
// corvalelib::ModuleBase::NotifyCorvale(uint32_t, ...)" gives "corvalelib::ModuleBase::
// NotifyCorvale"), made wide at compile time.
template <size_t N>
consteval std::array<char16_t, N> QualifiedName(const char (&pretty)[N]) {
  std::array<char16_t, N> out{};
  size_t open = N - 1;
  int depth = 0;
  for (size_t i = 0; i + 1 < N; ++i) {
    const char c = pretty[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == '(' && depth == 0) {
      open = i;
      break;
    }
  }
  size_t start = 0;
  depth = 0;
  for (size_t i = open; i > 0; --i) {
    const char c = pretty[i - 1];
    if (c == '>') ++depth;
    if (c == '<') --depth;
    if (c == ' ' && depth == 0) {
      start = i;
      break;
    }
  }
  size_t k = 0;
  for (size_t i = start; i < open; ++i) out[k++] = static_cast<char16_t>(pretty[i]);
  return out;
}

// Whether file[i] ends a folder or a drive, so that the name begins behind it.
constexpr bool EndsFolder(const char16_t* file, size_t i) {
  return file[i] == u'\\' || file[i] == u'/' || (i == 1 && file[i] == u':');
}

// Where the file name of __FILE__ begins as the log splits it (behind the last '\\' or '/', or a
// drive's ':'), so that a line does not walk the folders at run time. The whole path is kept
// where its name alone would split differently: a name with ':' as its second character.
template <size_t N>
consteval size_t SourceNameStart(const char16_t (&file)[N]) {
  size_t start = 0;
  for (size_t i = 0; i + 1 < N && file[i]; ++i)
    if (EndsFolder(file, i)) start = i + 1;
  return start + 1 < N && file[start] && file[start + 1] == u':' ? 0 : start;
}

// Static storage for a name computed at compile time, one object per distinct name.
template <auto kName>
inline constexpr auto kStaticName = kName;

}  // namespace log_detail
}  // namespace corvalelib

// The enclosing function's qualified name (a lambda's is the function it is written in), in
// static storage.
#define CVL_FUNCTION_NAME_() \
  ::corvalelib::log_detail::kStaticName<::corvalelib::log_detail::QualifiedName( \
      __PRETTY_FUNCTION__)>.data()

// The site of the expression: this file, the enclosing function, this line.
#define CVL_LOG_SITE()                                                                             \
  (::corvalelib::LogSite{&(u"" __FILE__)[::corvalelib::log_detail::SourceNameStart(u"" __FILE__)], \
                         CVL_FUNCTION_NAME_(), __LINE__})
