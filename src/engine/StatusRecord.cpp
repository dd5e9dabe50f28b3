#include "engine/StatusRecord.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/text/TextConvert.h"

namespace {
constexpr size_t kNamesOffset = 9;
constexpr size_t kNamesBytes = corvalelib::kStatusRecordBytes - kNamesOffset - 1;  // and a NUL
static_assert(kNamesBytes == 95);
}  // namespace

StatusRecord PackStatusRecord(AvStatus status, std::u16string_view productNames) {
  StatusRecord record{};
  std::memcpy(record.data(), "602 ", 4);
  record[4] = 1;  // 32-bit 1, little-endian
  record[8] = static_cast<uint8_t>(status);
  const std::u16string names(productNames);
  const corvalelib::Utf8String utf8 = corvalelib::WideToUtf8(names.c_str());
  // The cut never splits a character: the gateway gets valid UTF-8 (a shorter field, zero-filled).
  size_t cut = std::min(utf8.size(), kNamesBytes);
  while (cut > 0 && cut < utf8.size() && (static_cast<uint8_t>(utf8[cut]) & 0xC0) == 0x80) --cut;
  std::memcpy(record.data() + kNamesOffset, utf8.data(), cut);
  return record;
}
