#include "common/Exception.h"

#include "common/TextConvert.h"
#include "platform/CodePage.h"

namespace corvalelib {

CorvaleException::CorvaleException(std::string message, std::string sourceFile, int32_t line)
    : message(std::move(message)), sourceFile(std::move(sourceFile)), line(line) {}
CorvaleException::~CorvaleException() = default;

LibException::LibException(std::string message, std::string sourceFile, int32_t line)
    : CorvaleException(std::move(message), std::move(sourceFile), line) {}
LibException::LibException(const char16_t* message, std::string sourceFile, int32_t line)
    : CorvaleException(
          WideToCodePage(platform::kCodePageChineseSimplified, message ? message : u""),
          std::move(sourceFile), line) {}
const char* LibException::GetLibraryName() const { return libraryName.c_str(); }

CorvaleLibLockException::CorvaleLibLockException(std::string message, uint32_t errorCode,
                                                 std::string sourceFile, int32_t line)
    : LibException(std::move(message), std::move(sourceFile), line), errorCode(errorCode) {}

std::u16string MessageText(const CorvaleException& exception) {
  return CodePageToWide(platform::kCodePageChineseSimplified, exception.Message());
}

}  // namespace corvalelib
