// Compiled once per case of CMakeLists.txt with TEXT set to one argument: ANSI text handed to a
// consumer of UTF-8 must be refused; UTF-8 text and a literal are taken.
#include "common/text/NarrowString.h"

namespace {

size_t RecordBytes(corvalelib::Utf8StringView text) { return text.size(); }

}  // namespace

size_t Hand(const corvalelib::AnsiString& ansi, const corvalelib::Utf8String& utf8) {
  return RecordBytes(TEXT);
}
