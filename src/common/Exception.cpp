#include "common/Exception.h"

#include "platform/CodePage.h"

namespace corvalelib {

namespace {

std::string To936(const char16_t* text) {
  std::string out;
  if (!text || !*text) return out;
  const int n =
      platform::WideCharToMultiByte(platform::kCodePageChineseSimplified, text, -1, nullptr, 0);
  if (n <= 1) return out;
  out.resize(n);
  platform::WideCharToMultiByte(platform::kCodePageChineseSimplified, text, -1, out.data(), n);
  out.resize(n - 1);  // the terminator
  return out;
}

}  // namespace

CorvaleException::CorvaleException(std::string message, std::string sourceFile, int32_t line)
    : message(std::move(message)), sourceFile(std::move(sourceFile)), line(line) {}
CorvaleException::~CorvaleException() = default;

LibException::LibException(std::string message, std::string sourceFile, int32_t line)
    : CorvaleException(std::move(message), std::move(sourceFile), line) {}
LibException::LibException(const char16_t* message, std::string sourceFile, int32_t line)
    : CorvaleException(To936(message), std::move(sourceFile), line) {}
const char* LibException::GetLibraryName() const { return libraryName.c_str(); }

CorvaleLibLockException::CorvaleLibLockException(std::string message, uint32_t errorCode,
                                                 std::string sourceFile, int32_t line)
    : LibException(std::move(message), std::move(sourceFile), line), errorCode(errorCode) {}

std::u16string MessageText(const CorvaleException& exception) {
  std::u16string out;
  const std::string& bytes = exception.Message();
  if (bytes.empty()) return out;
  const int n = platform::MultiByteToWideChar(platform::kCodePageChineseSimplified, bytes.data(),
                                              static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return out;
  out.resize(n);
  platform::MultiByteToWideChar(platform::kCodePageChineseSimplified, bytes.data(),
                                static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

}  // namespace corvalelib
