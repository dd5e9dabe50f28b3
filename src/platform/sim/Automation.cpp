// BSTRs and variants of the simulated Windows. A BSTR is laid out as Windows lays it out (the
// byte length in front, a terminator after) and the sim knows every live one, so that a string
// freed twice or never is found by the tests.
#include "platform/Automation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/sim/SimState.h"

namespace {

struct Strings {
  std::mutex mutex;
  std::unordered_set<const char16_t*> live;
};
Strings& TheStrings() {
  static Strings strings;
  return strings;
}

uint32_t* Prefix(const char16_t* bstr) {
  return reinterpret_cast<uint32_t*>(const_cast<char16_t*>(bstr)) - 1;
}

}  // namespace

namespace sim {

size_t LiveBstrs() {
  std::lock_guard lock(TheStrings().mutex);
  return TheStrings().live.size();
}

namespace detail {

bool IsLiveBstr(const char16_t* text) {
  std::lock_guard lock(TheStrings().mutex);
  return TheStrings().live.count(text) != 0;
}

}  // namespace detail
}  // namespace sim

namespace platform {

char16_t* SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  if (sim::detail::Injected(sim::Op::kSysAllocString)) return nullptr;
  const size_t length = std::char_traits<char16_t>::length(text);
  auto* prefix =
      static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + (length + 1) * sizeof(char16_t)));
  if (!prefix) return nullptr;
  *prefix = static_cast<uint32_t>(length * sizeof(char16_t));
  auto* bstr = reinterpret_cast<char16_t*>(prefix + 1);
  std::memcpy(bstr, text, (length + 1) * sizeof(char16_t));
  std::lock_guard lock(TheStrings().mutex);
  TheStrings().live.insert(bstr);
  return bstr;
}

void SysFreeString(char16_t* bstr) {
  if (!bstr) return;
  {
    std::lock_guard lock(TheStrings().mutex);
    if (TheStrings().live.erase(bstr) == 0) {
      // Windows corrupts its heap here; the sim stops at the fault.
      std::fprintf(stderr, "sim: SysFreeString of a string that is not live\n");
      std::abort();
    }
  }
  std::free(Prefix(bstr));
}

uint32_t SysStringLen(const char16_t* bstr) { return bstr ? *Prefix(bstr) / sizeof(char16_t) : 0; }

void VariantInit(Variant* value) { value->vt = kVtEmpty; }

int32_t VariantClear(Variant* value) {
  if (value->vt == kVtBstr) SysFreeString(value->bstrVal);
  value->vt = kVtEmpty;
  return kSOk;
}

}  // namespace platform
