// WMI of the simulated Windows: namespaces holding classes of objects that tests set, queried
// with "SELECT * FROM <class>" and read property by property as VARIANTs.
#include "platform/Wmi.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Thread.h"
#include "platform/sim/SimState.h"

namespace platform {

struct WbemLocator : sim::detail::ComObject {};

}  // namespace platform

namespace sim {

namespace {

struct WmiClass {
  std::u16string name;
  std::vector<std::shared_ptr<const WmiObject>> objects;
};
struct WmiNamespace {
  std::u16string name;
  std::vector<WmiClass> classes;
};

struct WmiState {
  std::mutex mutex;
  std::vector<std::shared_ptr<WmiNamespace>> namespaces;
  detail::Records<WmiQuery> queries;
  std::function<void(std::u16string_view)> onQuery;
};
WmiState& TheWmi() {
  static WmiState state;
  return state;
}

// The caller holds the state's lock.
std::shared_ptr<WmiNamespace> FindNamespace(std::u16string_view name) {
  for (const auto& space : TheWmi().namespaces)
    if (detail::SameText(space->name, name)) return space;
  return nullptr;
}

// The caller holds the state's lock.
std::shared_ptr<WmiNamespace> FindOrAddNamespace(std::u16string_view name) {
  if (std::shared_ptr<WmiNamespace> space = FindNamespace(name)) return space;
  return TheWmi().namespaces.emplace_back(
      std::make_shared<WmiNamespace>(WmiNamespace{std::u16string(name), {}}));
}

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

// The class of "SELECT * FROM <class>", keywords in any case; empty for any other query.
std::u16string_view QueriedClass(std::u16string_view query) {
  for (std::u16string_view word : {u"SELECT", u"*", u"FROM"}) {
    query = Trimmed(query);
    if (query.size() <= word.size() || !detail::SameText(query.substr(0, word.size()), word))
      return {};
    query.remove_prefix(word.size());
    if (word != u"*" && query.front() != u' ') return {};
  }
  query = Trimmed(query);
  return query.find(u' ') == std::u16string_view::npos ? query : std::u16string_view();
}

}  // namespace

void AddWmiNamespace(std::u16string_view name) {
  std::lock_guard lock(TheWmi().mutex);
  FindOrAddNamespace(name);
}

void RemoveWmiNamespace(std::u16string_view name) {
  std::lock_guard lock(TheWmi().mutex);
  std::erase_if(TheWmi().namespaces,
                [&](const auto& space) { return detail::SameText(space->name, name); });
}

void ClearWmiNamespace(std::u16string_view name) {
  std::lock_guard lock(TheWmi().mutex);
  FindOrAddNamespace(name)->classes.clear();
}

void AddWmiClass(std::u16string_view nameSpace, std::u16string_view className) {
  std::lock_guard lock(TheWmi().mutex);
  const std::shared_ptr<WmiNamespace> space = FindOrAddNamespace(nameSpace);
  for (const WmiClass& c : space->classes)
    if (detail::SameText(c.name, className)) return;
  space->classes.push_back(WmiClass{std::u16string(className), {}});
}

void RemoveWmiClass(std::u16string_view nameSpace, std::u16string_view className) {
  std::lock_guard lock(TheWmi().mutex);
  if (const std::shared_ptr<WmiNamespace> space = FindNamespace(nameSpace))
    std::erase_if(space->classes,
                  [&](const WmiClass& c) { return detail::SameText(c.name, className); });
}

void AddWmiObject(std::u16string_view nameSpace, std::u16string_view className, WmiObject object) {
  std::lock_guard lock(TheWmi().mutex);
  const std::shared_ptr<WmiNamespace> space = FindOrAddNamespace(nameSpace);
  auto shared = std::make_shared<const WmiObject>(std::move(object));
  for (WmiClass& c : space->classes) {
    if (detail::SameText(c.name, className)) {
      c.objects.push_back(std::move(shared));
      return;
    }
  }
  space->classes.push_back(WmiClass{std::u16string(className), {std::move(shared)}});
}

std::vector<WmiQuery> WmiQueries() {
  std::lock_guard lock(TheWmi().mutex);
  return TheWmi().queries.Copy();
}

void OnWmiQuery(std::function<void(std::u16string_view query)> hook) {
  std::lock_guard lock(TheWmi().mutex);
  TheWmi().onQuery = std::move(hook);
}

namespace detail {

void ResetWmi() {
  {
    std::lock_guard lock(TheWmi().mutex);
    TheWmi().namespaces.clear();
    TheWmi().queries.Clear();
    TheWmi().onQuery = nullptr;
  }
  AddSecurityCenterClasses();
}

}  // namespace detail

void AddSecurityCenterClasses() {
  for (const char16_t* name : {u"root\\SecurityCenter", u"root\\SecurityCenter2"})
    for (const char16_t* className : {u"AntiVirusProduct", u"FirewallProduct"})
      AddWmiClass(name, className);
}

}  // namespace sim

namespace platform {

// A connection keeps its namespace: a test that removes the namespace later leaves it working.
// It and its enumerators are proxies of the apartment that made them: calls from another thread
// are refused, calls after their apartment ended find them disconnected, and a release from
// another thread or apartment, which on Windows would call into an apartment that is not the
// caller's or free what is gone, stops the process.
struct Apartment {
  uint32_t thread = platform::GetCurrentThreadId();
  uint64_t serial = sim::detail::CurrentApartment();
};
struct WbemServices : sim::detail::ComObject {
  explicit WbemServices(std::shared_ptr<sim::WmiNamespace> space) : space(std::move(space)) {}
  std::shared_ptr<sim::WmiNamespace> space;
  Apartment apartment;
};

struct WbemClassObject : sim::detail::ComObject {
  explicit WbemClassObject(std::shared_ptr<const sim::WmiObject> properties)
      : properties(std::move(properties)) {}
  std::shared_ptr<const sim::WmiObject> properties;
};

struct WbemEnumerator : sim::detail::ComObject {
  std::mutex mutex;
  std::vector<std::shared_ptr<const sim::WmiObject>> objects;
  size_t next = 0;
  int32_t failure = kSOk;  // what every Next answers when the query failed
  Apartment apartment;
};

void ComAddRef(WbemLocator* object) { sim::detail::AddRefComObject(object); }
void ComRelease(WbemLocator* object) { sim::detail::ReleaseComObject(object); }
namespace {
void RequireOwnApartment(const Apartment& apartment, const char* what) {
  if (apartment.thread != GetCurrentThreadId()) {
    std::fprintf(stderr, "sim: %s released from a thread other than its apartment's\n", what);
    std::abort();
  }
  if (apartment.serial != sim::detail::CurrentApartment()) {
    std::fprintf(stderr, "sim: %s released after its apartment ended\n", what);
    std::abort();
  }
}

// What a proxy answers to a call from the caller's thread and apartment.
int32_t ProxyCall(const Apartment& apartment) {
  if (apartment.thread != GetCurrentThreadId()) return kRpcEWrongThread;
  if (apartment.serial != sim::detail::CurrentApartment()) return kRpcEDisconnected;
  return kSOk;
}
}  // namespace

void ComAddRef(WbemServices* object) { sim::detail::AddRefComObject(object); }
void ComRelease(WbemServices* object) {
  RequireOwnApartment(object->apartment, "a WMI connection");
  sim::detail::ReleaseComObject(object);
}
void ComAddRef(WbemEnumerator* object) { sim::detail::AddRefComObject(object); }
void ComRelease(WbemEnumerator* object) {
  RequireOwnApartment(object->apartment, "a WMI enumerator");
  sim::detail::ReleaseComObject(object);
}
void ComAddRef(WbemClassObject* object) { sim::detail::AddRefComObject(object); }
void ComRelease(WbemClassObject* object) { sim::detail::ReleaseComObject(object); }

namespace {
// A string argument that is not a live BSTR would be read past its end by Windows, or its
// length taken from whatever lies before it: the sim stops at the fault.
void RequireBstr(const char16_t* text, const char* what) {
  if (!text || sim::detail::IsLiveBstr(text)) return;
  std::fprintf(stderr, "sim: %s is not a BSTR from SysAllocString\n", what);
  std::abort();
}

}  // namespace

int32_t CreateWbemLocator(WbemLocator** locator) {
  if (int32_t hr = sim::detail::CheckComInitialized(); Failed(hr)) return hr;
  if (int32_t hr = sim::detail::InjectedHresult(sim::Op::kCreateWbemLocator); Failed(hr)) return hr;
  *locator = sim::detail::NewComObject<WbemLocator>();
  return kSOk;
}

int32_t ConnectServer(WbemLocator* locator, const char16_t* nameSpace, WbemServices** services) {
  RequireBstr(nameSpace, "ConnectServer's namespace");
  if (int32_t hr = sim::detail::InjectedHresult(sim::Op::kConnectServer); Failed(hr)) return hr;
  if (!locator || !nameSpace || !services) return kWbemEInvalidParameter;
  std::shared_ptr<sim::WmiNamespace> space;
  {
    std::lock_guard lock(sim::TheWmi().mutex);
    space = sim::FindNamespace(BstrText(nameSpace));
  }
  if (!space) return kWbemEInvalidNamespace;
  *services = sim::detail::NewComObject<WbemServices>(std::move(space));
  return kSOk;
}

int32_t ExecQuery(WbemServices* services, const char16_t* language, const char16_t* query,
                  int32_t flags, WbemEnumerator** enumerator) {
  RequireBstr(language, "ExecQuery's language");
  RequireBstr(query, "ExecQuery's query");
  if (!services || !language || !query || !enumerator) return kWbemEInvalidParameter;
  if (int32_t hr = ProxyCall(services->apartment); Failed(hr)) return hr;
  // Outside the state's lock, so that a held query does not hold every other.
  std::function<void(std::u16string_view)> hook;
  {
    std::lock_guard lock(sim::TheWmi().mutex);
    hook = sim::TheWmi().onQuery;
  }
  if (hook) hook(BstrText(query));
  std::lock_guard lock(sim::TheWmi().mutex);
  sim::TheWmi().queries.Add(sim::WmiQuery{services->space->name, std::u16string(BstrText(language)),
                                          std::u16string(BstrText(query)), flags});
  if (int32_t hr = sim::detail::InjectedHresult(sim::Op::kExecQuery); Failed(hr)) return hr;
  if (!sim::detail::SameText(BstrText(language), u"WQL")) return kWbemEInvalidQueryType;
  const std::u16string_view className = sim::QueriedClass(BstrText(query));
  if (className.empty()) return kWbemEInvalidQuery;
  // The query returns at once: a class the namespace lacks shows in the first Next, as on
  // Windows (Wine's WMI answers with an empty enumeration instead).
  auto* started = sim::detail::NewComObject<WbemEnumerator>();
  started->failure = kWbemEInvalidClass;
  for (const sim::WmiClass& c : services->space->classes) {
    if (sim::detail::SameText(c.name, className)) {
      started->objects = c.objects;
      started->failure = kSOk;
    }
  }
  *enumerator = started;
  return kSOk;
}

int32_t Next(WbemEnumerator* enumerator, int32_t timeout, WbemClassObject** object,
             uint32_t* returned) {
  if (!enumerator || !object || !returned) return kWbemEInvalidParameter;
  if (int32_t hr = ProxyCall(enumerator->apartment); Failed(hr)) return hr;
  if (int32_t hr = sim::detail::InjectedHresult(sim::Op::kWbemNext); Failed(hr)) return hr;
  if (Failed(enumerator->failure)) return enumerator->failure;
  std::lock_guard lock(enumerator->mutex);
  if (enumerator->next == enumerator->objects.size()) {
    *returned = 0;
    return kWbemSFalse;
  }
  *object = sim::detail::NewComObject<WbemClassObject>(enumerator->objects[enumerator->next++]);
  *returned = 1;
  return kSOk;
}

int32_t Get(WbemClassObject* object, const char16_t* name, Variant* value) {
  if (!object || !name || !value) return kWbemEInvalidParameter;
  if (int32_t hr = sim::detail::InjectedHresult(sim::Op::kWbemGet); Failed(hr)) return hr;
  for (const sim::WmiProperty& property : *object->properties) {
    if (!sim::detail::SameText(property.name, name)) continue;
    if (const auto* text = std::get_if<std::u16string>(&property.value)) {
      char16_t* bstr = SysAllocString(text->c_str());
      if (!bstr) return kEOutOfMemory;
      value->vt = kVtBstr;
      value->bstrVal = bstr;
    } else if (const bool* flag = std::get_if<bool>(&property.value)) {
      value->vt = kVtBool;
      value->boolVal = *flag ? kVariantTrue : kVariantFalse;
    } else if (const int32_t* number = std::get_if<int32_t>(&property.value)) {
      value->vt = kVtI4;
      value->lVal = *number;
    } else {
      value->vt = kVtNull;
    }
    return kSOk;
  }
  return kWbemENotFound;
}

}  // namespace platform
