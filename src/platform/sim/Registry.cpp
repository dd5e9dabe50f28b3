// The registry of the simulated Windows: a tree of keys below HKEY_LOCAL_MACHINE, values with
// their type and bytes, key handles in the handle table.
#include "platform/Registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/SimState.h"

namespace {

constexpr uint32_t kErrorKeyDeleted = 1018;

// Keys are shared between the tree and the open handles, so a key cut out of the tree lives on
// until the last handle to it goes.
struct Key {
  std::map<std::u16string, std::shared_ptr<Key>, sim::detail::NameLess> subKeys;
  std::map<std::u16string, sim::RegistryValue, sim::detail::NameLess> values;
  // Set by MarkDeleted and not cleared again; a key made later at the same path is a new object.
  bool deleted = false;
  std::u16string descriptor;  // SDDL given to RegCreateKeyEx that made it; empty: inherited
};

struct Registry {
  std::mutex mutex;
  // Null until first use, so it is reached through LocalMachineLocked.
  std::shared_ptr<Key> localMachine;
};
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// What a key handle stands for: the key itself, not its path, and the rights asked for when it was
// opened. Both are const, so they can be read without the registry's mutex.
class KeyObject : public sim::detail::Object {
 public:
  KeyObject(std::shared_ptr<Key> key, uint32_t access) : key(std::move(key)), access(access) {}
  const std::shared_ptr<Key> key;
  const uint32_t access;
};

// A new tree has an empty SOFTWARE key, so that one can be opened without being created first.
std::shared_ptr<Key> FreshLocalMachine() {
  auto root = std::make_shared<Key>();
  root->subKeys[u"SOFTWARE"] = std::make_shared<Key>();
  return root;
}

// Caller holds the mutex.
std::shared_ptr<Key>& LocalMachineLocked(Registry& registry) {
  if (!registry.localMachine) registry.localMachine = FreshLocalMachine();
  return registry.localMachine;
}

// Empty names are dropped, so leading, trailing and doubled backslashes do no harm, and an empty
// path gives no names. For "A\B", of size 3, start goes 0, 2, 4: "A" is taken from 0 to 1, "B"
// from 2 to 3, and 4 ends the loop.
std::vector<std::u16string> SplitPath(std::u16string_view path) {
  std::vector<std::u16string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The key a handle names and the rights it grants; null with the error when it names none.
// Caller holds the mutex.
struct Opened {
  std::shared_ptr<Key> key;
  uint32_t access = 0;
  uint32_t error = platform::kErrorSuccess;
};
// Callers need to test only key: it is null whenever error is set. The rights are handed back
// unchecked, since each call needs different ones.
Opened Resolve(Registry& registry, platform::RegKeyHandle handle) {
  Opened opened;
  if (handle == platform::kHkeyLocalMachine) {
    opened.key = LocalMachineLocked(registry);
    // The predefined root is no entry of the handle table and grants every right.
    opened.access = 0xFFFFFFFFu;
  } else if (auto object = sim::detail::FindAs<KeyObject>(handle)) {
    opened.key = object->key;
    opened.access = object->access;
  }
  if (!opened.key) {
    opened.error = platform::kErrorInvalidHandle;
  } else if (opened.key->deleted) {
    // The handle still keeps the key's memory alive, but nothing may be read or written through it
    // once the key has left the tree.
    opened.error = kErrorKeyDeleted;
    opened.key = nullptr;
  }
  return opened;
}

// The key at path below key; null when a level is missing, unless create makes it, each level
// it makes with the descriptor.
std::shared_ptr<Key> Walk(std::shared_ptr<Key> key, std::u16string_view path, bool create,
                          bool* created, std::u16string_view descriptor = {}) {
  // An empty path has no names, so the walk ends at once and gives the starting key itself.
  for (const std::u16string& name : SplitPath(path)) {
    auto it = key->subKeys.find(name);
    if (it == key->subKeys.end()) {
      if (!create) return nullptr;
      // Creating "SOFTWARE\A\B" in a fresh tree finds SOFTWARE, then makes A and B, and both get
      // the descriptor. Keys that were there already keep theirs.
      it = key->subKeys.emplace(name, std::make_shared<Key>()).first;
      it->second->descriptor = descriptor;
      // Only ever set to true here, so the caller must start it at false.
      if (created) *created = true;
    }
    key = it->second;
  }
  return key;
}

// Goes down the whole subtree, because a handle may be open on any key in it and each must start
// to fail. Caller holds the mutex.
void MarkDeleted(Key& key) {
  key.deleted = true;
  for (auto& [name, sub] : key.subKeys) MarkDeleted(*sub);
}

// Lets a null subkey mean the key itself and a null value name mean the value with the empty name.
std::u16string_view OrEmpty(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

namespace sim {

// Works from the root without a handle, so no access rights apply. Missing levels are made with an
// empty descriptor, and an old value of that name loses both its type and its bytes.
void SetRegistryValue(std::u16string_view keyPath, std::u16string_view name, uint32_t type,
                      std::vector<uint8_t> bytes) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto key = Walk(LocalMachineLocked(registry), keyPath, true, nullptr);
  key->values[std::u16string(name)] = RegistryValue{type, std::move(bytes)};
}

// Gives a copy, which later changes to the registry do not touch. A missing key and a missing
// value both give nullopt.
std::optional<RegistryValue> GetRegistryValue(std::u16string_view keyPath,
                                              std::u16string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto key = Walk(LocalMachineLocked(registry), keyPath, false, nullptr);
  if (!key) return std::nullopt;
  auto it = key->values.find(std::u16string(name));
  if (it == key->values.end()) return std::nullopt;
  return it->second;
}

// Empty both for a missing key and for one made without a descriptor; RegistryKeyExists tells the
// two apart.
std::u16string RegistryKeyDescriptor(std::u16string_view keyPath) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto key = Walk(LocalMachineLocked(registry), keyPath, false, nullptr);
  return key ? key->descriptor : std::u16string();
}

bool RegistryKeyExists(std::u16string_view keyPath) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return Walk(LocalMachineLocked(registry), keyPath, false, nullptr) != nullptr;
}

void DeleteRegistryKey(std::u16string_view keyPath) {
  std::vector<std::u16string> names = SplitPath(keyPath);
  // The root has no parent to be erased from, so an empty path does nothing.
  if (names.empty()) return;
  const std::u16string last = names.back();
  names.pop_back();
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::shared_ptr<Key> parent = LocalMachineLocked(registry);
  for (const std::u16string& name : names) {
    auto it = parent->subKeys.find(name);
    if (it == parent->subKeys.end()) return;
    parent = it->second;
  }
  auto it = parent->subKeys.find(last);
  if (it == parent->subKeys.end()) return;
  // Marked before the erase, which drops the tree's reference and makes the iterator invalid.
  // Without the mark, handles still open on the key or below it would go on working on a detached
  // subtree.
  MarkDeleted(*it->second);
  parent->subKeys.erase(it);
}

void SetRegistryString(std::u16string_view key, std::u16string_view name,
                       std::u16string_view value) {
  // One zeroed unit more than the text becomes the terminator: "ab" is stored as 6 bytes, the last
  // two zero.
  std::vector<uint8_t> bytes((value.size() + 1) * sizeof(char16_t), 0);
  std::memcpy(bytes.data(), value.data(), value.size() * sizeof(char16_t));
  SetRegistryValue(key, name, platform::kRegSz, std::move(bytes));
}

void DeleteRegistryValue(std::u16string_view key, std::u16string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = Walk(LocalMachineLocked(registry), key, false, nullptr);
  if (found) found->values.erase(std::u16string(name));
}

namespace detail {

void ResetRegistry() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // The old tree is marked before it is replaced, so a handle kept across the reset gets
  // kErrorKeyDeleted instead of reading the old data. There is no tree yet if nothing has used the
  // registry.
  if (registry.localMachine) MarkDeleted(*registry.localMachine);
  registry.localMachine = FreshLocalMachine();
}

}  // namespace detail
}  // namespace sim

namespace platform {

WinError RegOpenKeyEx(RegKeyHandle key, const char16_t* subKey, uint32_t access,
                      RegKeyHandle* result) {
  // An armed fault comes before every other check. As in the other registry calls, the error is
  // the return value and SetLastError is not called here.
  if (auto error = sim::detail::TakeFault(sim::Op::kRegOpenKeyEx)) return WinError(*error);
  Registry& registry = TheRegistry();
  std::shared_ptr<Key> found;
  {
    std::lock_guard lock(registry.mutex);
    const Opened parent = Resolve(registry, key);
    if (!parent.key) return WinError(parent.error);
    // The shared pointer keeps the key alive after the lock is released. If another thread deletes
    // it before the handle is made, the handle simply resolves to kErrorKeyDeleted.
    found = Walk(parent.key, OrEmpty(subKey), false, nullptr);
  }
  if (!found) return WinError(kErrorFileNotFound);
  *result = sim::detail::Insert<RegKeyHandle>(std::make_shared<KeyObject>(found, access));
  return WinError(kErrorSuccess);
}

WinError RegCreateKeyEx(RegKeyHandle key, const char16_t* subKey, uint32_t access,
                        RegKeyHandle* result, uint32_t* disposition, const char16_t* sddl) {
  if (auto error = sim::detail::TakeFault(sim::Op::kRegCreateKeyEx)) return WinError(*error);
  // Tested before the walk, so a malformed descriptor leaves no new keys behind.
  if (sddl && !sim::detail::WellFormedDescriptor(sddl)) return WinError(kErrorInvalidParameter);
  Registry& registry = TheRegistry();
  std::shared_ptr<Key> found;
  bool created = false;
  {
    std::lock_guard lock(registry.mutex);
    const Opened parent = Resolve(registry, key);
    if (!parent.key) return WinError(parent.error);
    found = Walk(parent.key, OrEmpty(subKey), true, &created, OrEmpty(sddl));
  }
  *result = sim::detail::Insert<RegKeyHandle>(std::make_shared<KeyObject>(found, access));
  // Once one level is missing, all levels below it are too, so created also tells whether the last
  // key of the path is new.
  if (disposition) *disposition = created ? kRegCreatedNewKey : kRegOpenedExistingKey;
  return WinError(kErrorSuccess);
}

WinError RegQueryValueEx(RegKeyHandle key, const char16_t* valueName, uint32_t* type, void* data,
                         uint32_t* size) {
  if (auto error = sim::detail::TakeFault(sim::Op::kRegQueryValueEx)) return WinError(*error);
  // Without a size there is no telling how much fits into data. Both null is allowed and only
  // tests for the value or asks its type.
  if (data && !size) return WinError(kErrorInvalidParameter);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const Opened opened = Resolve(registry, key);
  if (!opened.key) return WinError(opened.error);
  if (!(opened.access & kKeyQueryValue)) return WinError(kErrorAccessDenied);
  auto it = opened.key->values.find(std::u16string(OrEmpty(valueName)));
  if (it == opened.key->values.end()) return WinError(kErrorFileNotFound);
  const sim::RegistryValue& value = it->second;
  const auto bytes = static_cast<uint32_t>(value.bytes.size());
  uint32_t result = kErrorSuccess;
  if (data) {
    // For a value of 10 bytes and a *size of 4, nothing is copied, not even in part; the call
    // returns kErrorMoreData with *size set to 10.
    if (*size < bytes) {
      result = kErrorMoreData;
    } else if (bytes > 0) {
      std::memcpy(data, value.bytes.data(), bytes);
    }
  }
  // Type and size are also given with kErrorMoreData and when data is null, so a caller can ask
  // for the size first and then allocate.
  if (type) *type = value.type;
  if (size) *size = bytes;
  return WinError(result);
}

WinError RegSetValueEx(RegKeyHandle key, const char16_t* valueName, uint32_t type, const void* data,
                       uint32_t size) {
  if (auto error = sim::detail::TakeFault(sim::Op::kRegSetValueEx)) return WinError(*error);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const Opened opened = Resolve(registry, key);
  if (!opened.key) return WinError(opened.error);
  if (!(opened.access & kKeySetValue)) return WinError(kErrorAccessDenied);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The bytes are copied, so the caller's buffer may go afterwards. Null data stores an empty
  // value whatever size says.
  opened.key->values[std::u16string(OrEmpty(valueName))] = sim::RegistryValue{
      type, bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>()};
  return WinError(kErrorSuccess);
}

WinError RegGetString(RegKeyHandle key, const char16_t* subKey, const char16_t* name,
                      char16_t* buffer, uint32_t capacity, uint32_t* chars) {
  // Cleared before anything can fail, so a failed call leaves an empty string and no old text. The
  // capacity counts UTF-16 units, not bytes.
  if (capacity > 0) std::memset(buffer, 0, capacity * sizeof(char16_t));
  if (auto error = sim::detail::TakeFault(sim::Op::kRegGetValue)) return WinError(*error);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const Opened opened = Resolve(registry, key);
  if (!opened.key) return WinError(opened.error);
  auto found = Walk(opened.key, OrEmpty(subKey), false, nullptr);
  if (!found) return WinError(kErrorFileNotFound);
  auto it = found->values.find(std::u16string(OrEmpty(name)));
  if (it == found->values.end()) return WinError(kErrorFileNotFound);
  const sim::RegistryValue& value = it->second;
  // Without RRF_NOEXPAND a REG_EXPAND_SZ value is expanded and then is a REG_SZ. The sim has no
  // environment, so it reads as with each of its variables unset: unchanged.
  if (value.type != kRegSz && value.type != kRegExpandSz) return WinError(kErrorUnsupportedType);
  // Every stored character, NULs inside it included, as RegGetValueW gives them, and one
  // terminator, which it adds when the value has none.
  std::u16string text(value.bytes.size() / sizeof(char16_t), u'\0');
  // The division drops an odd last byte: 7 stored bytes give 3 units, and 6 bytes are copied.
  if (!text.empty()) std::memcpy(text.data(), value.bytes.data(), text.size() * sizeof(char16_t));
  // Takes off one terminator at most. The stored units 'a', 'b', NUL, NUL become a text of 3 units
  // that still ends in a NUL.
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  // The terminator must fit too: "ab" needs a capacity of 3. On this failure *chars is not
  // written.
  if (text.size() + 1 > capacity) return WinError(kErrorMoreData);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  *chars = static_cast<uint32_t>(text.size());
  return WinError(kErrorSuccess);
}

WinError RegCloseKey(RegKeyHandle key) {
  // The predefined root has no table entry to remove, so closing it succeeds and it stays usable.
  if (key == kHkeyLocalMachine) return WinError(kErrorSuccess);
  // The kind is tested first, so that a handle of another sort, such as a service's, is not
  // removed from the shared table here.
  if (!sim::detail::FindAs<KeyObject>(key)) return WinError(kErrorInvalidHandle);
  return WinError(sim::detail::Remove(key) ? kErrorSuccess : kErrorInvalidHandle);
}

}  // namespace platform
