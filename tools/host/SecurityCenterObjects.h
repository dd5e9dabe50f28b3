// What a scripted Security Center holds and which of its calls can be made to fail: the
// objects of its namespaces with their properties. Shared by the tests' scripts on both seams
// and by qenhost's machine lines under Windows (win32/ScriptedSecurityCenter.h).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace sctest {

// A property's value as WMI hands it out: VT_NULL, VT_BSTR, VT_BOOL or VT_I4.
using Value = std::variant<std::monostate, std::u16string, bool, int32_t>;
struct Property {
  std::u16string name;
  Value value;
};
using Object = std::vector<Property>;

inline constexpr char16_t kSecurityCenter[] = u"root\\SecurityCenter";
inline constexpr char16_t kSecurityCenter2[] = u"root\\SecurityCenter2";

// The calls a script can make fail, each counted over every object of its kind.
enum class Step {
  kCreateLocator,  // CoCreateInstance(CLSID_WbemLocator)
  kConnect,        // IWbemLocator::ConnectServer
  kQuery,          // IWbemServices::ExecQuery
  kNext,           // IEnumWbemClassObject::Next
  kGet,            // IWbemClassObject::Get
  kCreateFirewallManager,
  kLocalPolicy,
  kCurrentProfile,
  kFirewallEnabled,
  kCount
};

}  // namespace sctest
