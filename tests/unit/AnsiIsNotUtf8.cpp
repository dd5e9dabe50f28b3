// Must not compile: ANSI text handed to a consumer of UTF-8 (a test checks the message).
#include "common/NarrowString.h"

namespace {

size_t RecordBytes(corvalelib::Utf8StringView text) { return text.size(); }

}  // namespace

size_t HandAnsiToUtf8(const corvalelib::AnsiString& ansi) { return RecordBytes(ansi); }
