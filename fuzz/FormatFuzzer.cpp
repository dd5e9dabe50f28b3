// Arbitrary formats against a fixed set of arguments: the formatter must never read past
// them, never write past its capacity, and always terminate.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/text/Format.h"

using namespace corvalelib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t capacity = data[0] % 64;  // small capacities exercise the cut
  ++data;
  --size;
  std::u16string wide(size / 2, u'\0');
  std::memcpy(wide.data(), data, wide.size() * 2);
  std::string narrow(reinterpret_cast<const char*>(data), size);
  const FormatArg args[] = {MakeFormatArg(-5), MakeFormatArg(7u), MakeFormatArg(u"wide"),
                            MakeFormatArg("narrow"), MakeFormatArg(&capacity)};
  const size_t count = size % 6;  // sometimes fewer arguments than conversions
  char16_t wideOut[64 + 1];
  wideOut[capacity] = 0x7777;  // a guard just past the capacity
  FormatResult r = FormatV(wideOut, capacity, wide.c_str(), FormatArgs(args, count));
  if (wideOut[capacity] != 0x7777 || (capacity > 0 && (r.length >= capacity || wideOut[r.length])))
    __builtin_trap();
  char narrowOut[64 + 1];
  narrowOut[capacity] = 0x77;
  r = FormatV(narrowOut, capacity, narrow.c_str(), FormatArgs(args, count));
  if (narrowOut[capacity] != 0x77 ||
      (capacity > 0 && (r.length >= capacity || narrowOut[r.length])))
    __builtin_trap();
  return 0;
}
