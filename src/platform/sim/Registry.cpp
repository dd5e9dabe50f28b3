// Registry keys of the simulated Windows live in the handle table; string values live in a
// table of their own, by key path and name in any case.
#include "platform/Registry.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/sim/SimState.h"

namespace {

using ValueName = std::pair<std::u16string, std::u16string>;  // folded key path, folded name

struct Registry {
  std::mutex mutex;
  std::map<ValueName, std::u16string> strings;
};
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

std::u16string Folded(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = sim::detail::FoldCase(c);
  return out;
}

ValueName NameOf(std::u16string_view key, std::u16string_view name) {
  return {Folded(key), Folded(name)};
}

}  // namespace

namespace sim {

void SetRegistryString(std::u16string_view key, std::u16string_view name,
                       std::u16string_view value) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.strings[NameOf(key, name)] = value;
}

void DeleteRegistryValue(std::u16string_view key, std::u16string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.strings.erase(NameOf(key, name));
}

namespace detail {
void ResetRegistry() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.strings.clear();
}
}  // namespace detail

}  // namespace sim

namespace platform {

uint32_t RegCloseKey(RegKeyHandle key) {
  return sim::detail::Remove(key) ? kErrorSuccess : kErrorInvalidHandle;
}

uint32_t RegGetString(RegKeyHandle key, const char16_t* subKey, const char16_t* name,
                      char16_t* buffer, uint32_t capacity, uint32_t* chars) {
  if (capacity > 0) std::memset(buffer, 0, capacity * sizeof(char16_t));
  if (auto error = sim::detail::TakeFault(sim::Op::kRegGetValue)) return *error;
  if (key != kHkeyLocalMachine) return kErrorInvalidHandle;
  const std::u16string path = std::u16string(u"HKEY_LOCAL_MACHINE\\") + (subKey ? subKey : u"");
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.strings.find(NameOf(path, name ? name : u""));
  if (it == registry.strings.end()) return kErrorFileNotFound;
  if (it->second.size() + 1 > capacity) return kErrorMoreData;
  std::memcpy(buffer, it->second.c_str(), (it->second.size() + 1) * sizeof(char16_t));
  *chars = static_cast<uint32_t>(it->second.size());
  return kErrorSuccess;
}

}  // namespace platform
