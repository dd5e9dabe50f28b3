// The antivirus status record that the daily report hands to the host for the gateway.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "module/HostProtocol.h"

// Status of the record: what the antivirus detection found.
enum class AvStatus : uint8_t {
  kNotInstalled = 1,
  kOutOfDate = 2,
  kUpToDate = 3,
};

using StatusRecord = std::array<uint8_t, corvalelib::kStatusRecordBytes>;

// "602 ", the number 1 (32 bits, little-endian), the status, then the product names in UTF-8,
// cut after at most 95 bytes, before a character that would not fit whole, and NUL-terminated,
// the rest of the record zero. Names that cannot be
// converted leave the field empty.
StatusRecord PackStatusRecord(AvStatus status, std::u16string_view productNames);
