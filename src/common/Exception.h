// Exceptions of the common library, thrown by value. Messages are narrow text in code page
// 936. They must never unwind through a C export: the exports catch them at the boundary.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/NarrowString.h"

namespace corvalelib {

class CorvaleException {
 public:
  CorvaleException(Cp936String message, std::string sourceFile, int32_t line);
  virtual const char* GetLibraryName() const = 0;
  virtual ~CorvaleException();

  const Cp936String& Message() const { return message; }
  const std::string& SourceFile() const { return sourceFile; }
  int32_t Line() const { return line; }

 protected:
  Cp936String message;
  std::string sourceFile;
  int32_t line;
};

class LibException : public CorvaleException {
 public:
  LibException(Cp936String message, std::string sourceFile, int32_t line);
  // The message given as UTF-16, stored in code page 936.
  LibException(const char16_t* message, std::string sourceFile, int32_t line);
  const char* GetLibraryName() const override;

 protected:
  std::string libraryName = "Corvale Common Lib";
};

class CorvaleLibLockException : public LibException {
 public:
  CorvaleLibLockException(Cp936String message, uint32_t errorCode, std::string sourceFile,
                          int32_t line);
  uint32_t ErrorCode() const { return errorCode; }

 private:
  uint32_t errorCode;
};

// The message of an exception of this library as UTF-16, for a log line.
std::u16string MessageText(const CorvaleException& exception);

}  // namespace corvalelib

// Throws with the source file and line of the throw.
#define CVL_THROW(Type, ...) throw Type(__VA_ARGS__, __FILE__, __LINE__)
