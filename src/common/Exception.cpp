/*
 * Builds the library's exceptions, whose message, source file and line are all stored in the
 * CorvaleException base; UTF-16 text is converted to code page 936 on the way in and back in
 * MessageText.
 */
#include "common/Exception.h"

#include "common/text/TextConvert.h"

namespace corvalelib {

CorvaleException::CorvaleException(Cp936String message, std::string sourceFile, int32_t line)
    : message(std::move(message)), sourceFile(std::move(sourceFile)), line(line) {}
CorvaleException::~CorvaleException() = default;

LibException::LibException(Cp936String message, std::string sourceFile, int32_t line)
    : CorvaleException(std::move(message), std::move(sourceFile), line) {}
// A null message becomes an empty one.
LibException::LibException(const char16_t* message, std::string sourceFile, int32_t line)
    : CorvaleException(WideToCp936(message ? message : u""), std::move(sourceFile), line) {}
// The pointer refers to the exception's own string and is valid only while the exception lives.
const char* LibException::GetLibraryName() const { return libraryName.c_str(); }

CorvaleLibLockException::CorvaleLibLockException(Cp936String message, uint32_t errorCode,
                                                 std::string sourceFile, int32_t line)
    : LibException(std::move(message), std::move(sourceFile), line), errorCode(errorCode) {}

std::u16string MessageText(const CorvaleException& exception) {
  return Cp936ToWide(exception.Message());
}

}  // namespace corvalelib
