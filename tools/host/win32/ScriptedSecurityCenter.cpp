/*
 * Answers COM activation of the WMI locator and the firewall manager with in-memory objects whose
 * data and failures a script sets. Two class factories, registered per thread, make the first
 * object; from there a caller goes from locator to services to enumerator to class object, or from
 * manager to policy to profile. All of them share one State, which holds the namespaces, the armed
 * failures, the query log and the count of live objects, so a change to the script reaches objects
 * already handed out, except for results a query has already copied.
 */
#include "tools/host/win32/ScriptedSecurityCenter.h"

#include <netfw.h>
#include <wbemidl.h>

#include <array>
#include <cwchar>
#include <string_view>
#include <utility>
#include <variant>

using platform::ComPtr;
using sctest::Step;

// Held by shared_ptr from the script, both factories and each scripted object, so it outlives the
// script while a caller still holds an object. It has no lock of its own: threads that use it must
// take turns.
struct ScriptedSecurityCenter::State {
  struct Class {
    std::u16string name;
    std::vector<sctest::Object> objects;
  };
  struct Namespace {
    std::u16string name;
    std::vector<Class> classes;
  };
  // With passing 2 and remaining 1, the first two calls succeed, the third returns hr, and the
  // fourth succeeds again because remaining is back to 0.
  struct Fault {
    HRESULT hr = S_OK;
    uint32_t passing = 0;
    uint32_t remaining = 0;  // calls left to fail
  };

  std::vector<Namespace> namespaces;
  // One slot per Step, indexed by the enum's value; kCount gives the size and so must stay last.
  std::array<Fault, static_cast<size_t>(Step::kCount)> faults;
  VARIANT_BOOL firewallEnabled = VARIANT_TRUE;
  std::vector<std::u16string> queries;
  std::function<void(std::u16string_view)> onQuery;
  FaultHandler onFault;
  size_t live = 0;

  // S_OK, or the failure armed for the step.
  HRESULT Take(Step step) {
    Fault& fault = faults[static_cast<size_t>(step)];
    // Tested before passing, so an unarmed step counts nothing down.
    if (fault.remaining == 0) return S_OK;
    if (fault.passing > 0) {
      --fault.passing;
      return S_OK;
    }
    --fault.remaining;
    return fault.hr;
  }
};

namespace {

using State = ScriptedSecurityCenter::State;

// Ordinal comparison that ignores case (the TRUE argument), independent of locale:
// root\securitycenter2 matches root\SecurityCenter2.
bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()),
                              static_cast<int>(a.size()),
                              reinterpret_cast<const wchar_t*>(b.data()),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A BSTR's text; a plain string passed as one shows as a length that does not fit its text.
bool BstrText(const BSTR bstr, std::u16string_view* text) {
  // SysStringLen reads the length stored ahead of the text, while wcslen counts up to the first
  // null. A BSTR with an embedded null is therefore refused too, as is a null pointer. An accepted
  // view borrows the caller's memory and must be copied to outlast the call.
  if (!bstr || SysStringLen(bstr) != std::wcslen(bstr)) return false;
  *text = std::u16string_view(reinterpret_cast<const char16_t*>(bstr), SysStringLen(bstr));
  return true;
}

// IUnknown over a counted reference, for one interface (and IDispatch when it is dual).
template <class Interface>
class Unknown : public Interface {
 public:
  // Release deletes through this class, so the destructor must be virtual for the derived members
  // to be destroyed and the live count to drop.
  virtual ~Unknown() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Each accepted interface is answered with the same Interface pointer, which keeps the
    // object's COM identity stable. IDispatch is accepted only where Interface derives from it.
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface)) ||
        (std::is_base_of_v<IDispatch, Interface> && IsEqualIID(iid, __uuidof(IDispatch)))) {
      // The pointer handed out carries its own reference, which the caller must release.
      AddRef();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }

 private:
  // The first reference belongs to whoever calls new: Hand passes it to the caller, and a factory
  // gives it to a ComPtr with attach. An extra AddRef at either place would leak the object.
  ULONG references = 1;
};

// A scripted object, counted among the live objects of the script's state.
template <class Interface>
class Scripted : public Unknown<Interface> {
 public:
  // The parameter hides the member and has been moved from by the time the body runs, so this-> is
  // needed: the bare name would be a null pointer.
  explicit Scripted(std::shared_ptr<State> state) : state(std::move(state)) { ++this->state->live; }
  // The body runs before the member is destroyed, so State is still there to count down, even when
  // this object holds the last reference to it.
  ~Scripted() override { --state->live; }

 protected:
  // Hands a new object to an out-parameter, with its one reference.
  template <class Object, class Out, class... Args>
  HRESULT Hand(Out** out, Args&&... args) {
    *out = new Object(state, std::forward<Args>(args)...);
    return S_OK;
  }

  std::shared_ptr<State> state;
};

// A proxy of the apartment that made it: a call from another thread is refused, and a release
// from another would call into an apartment that is not the caller's.
template <class Interface>
class ThreadBound : public Scripted<Interface> {
 public:
  using Scripted<Interface>::Scripted;
  // The wrong thread is reported but the release still goes through, so reference and live counts
  // stay right after the fault.
  ULONG STDMETHODCALLTYPE Release() override {
    if (thread != GetCurrentThreadId())
      this->state->onFault("a proxy released from another apartment");
    return Scripted<Interface>::Release();
  }

 protected:
  bool OnOwnThread() const { return thread == GetCurrentThreadId(); }

 private:
  // Set at construction, which makes the owner the thread that called ConnectServer for a
  // Services, or ExecQuery for an Enumerator.
  const DWORD thread = GetCurrentThreadId();
};

// The firewall interfaces are dual; nothing here is called through IDispatch.
template <class Interface>
class ScriptedDispatch : public Scripted<Interface> {
 public:
  using Scripted<Interface>::Scripted;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
};

// One result row with its own copy of the properties, so later script changes do not alter it. It
// is not bound to a thread, unlike the enumerator that yields it. Only Get is scripted.
class ClassObject final : public Scripted<IWbemClassObject> {
 public:
  ClassObject(std::shared_ptr<State> state, sctest::Object properties)
      : Scripted(std::move(state)), properties(std::move(properties)) {}

  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                LONG* flavor) override {
    // Only the plain form of Get is served: no flags, and null for type and flavor. This check
    // comes before Take, so a malformed call does not use up an armed failure.
    if (!name || !value || flags != 0 || type || flavor) return WBEM_E_INVALID_PARAMETER;
    if (HRESULT hr = state->Take(Step::kGet); FAILED(hr)) return hr;
    // Names match without regard to case, and the first match wins if an object lists a name
    // twice.
    for (const sctest::Property& property : properties) {
      if (!SameText(property.name, reinterpret_cast<const char16_t*>(name))) continue;
      if (const auto* text = std::get_if<std::u16string>(&property.value)) {
        // SysAllocString makes a copy that the caller owns and frees, usually with VariantClear.
        // The VARIANT is written without being cleared first, so it must not own anything on
        // entry.
        BSTR bstr = SysAllocString(reinterpret_cast<const wchar_t*>(text->c_str()));
        if (!bstr) return E_OUTOFMEMORY;
        value->vt = VT_BSTR;
        value->bstrVal = bstr;
      } else if (const bool* flag = std::get_if<bool>(&property.value)) {
        value->vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the bool is mapped rather than assigned.
        value->boolVal = *flag ? VARIANT_TRUE : VARIANT_FALSE;
      } else if (const int32_t* number = std::get_if<int32_t>(&property.value)) {
        value->vt = VT_I4;
        value->lVal = *number;
      } else {
        // A property that exists without a value succeeds with VT_NULL; one the object lacks gets
        // WBEM_E_NOT_FOUND below.
        value->vt = VT_NULL;
      }
      return WBEM_S_NO_ERROR;
    }
    return WBEM_E_NOT_FOUND;
  }

  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EndEnumeration() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**,
                                      IWbemClassObject**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*,
                                      IWbemClassObject*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**,
                                       IWbemClassObject**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }

 private:
  sctest::Object properties;
};

// Yields a snapshot of the class's objects taken by the query, or fails every Next when the
// namespace lacks the class.
class Enumerator final : public ThreadBound<IEnumWbemClassObject> {
 public:
  // A failure of S_OK means the class was found; objects may still be empty, which is a normal end
  // and not an error.
  Enumerator(std::shared_ptr<State> state, std::vector<sctest::Object> objects, HRESULT failure)
      : ThreadBound(std::move(state)), objects(std::move(objects)), failure(failure) {}

  HRESULT STDMETHODCALLTYPE Next(LONG, ULONG count, IWbemClassObject** out,
                                 ULONG* returned) override {
    // The thread is checked first, so a call from the wrong one neither uses up an armed failure
    // nor moves the position.
    if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
    if (count != 1 || !out || !returned) return WBEM_E_INVALID_PARAMETER;
    // An armed failure leaves next unchanged, so the call after it yields the object that this one
    // would have given.
    if (HRESULT hr = state->Take(Step::kNext); FAILED(hr)) return hr;
    if (FAILED(failure)) return failure;
    // WBEM_S_FALSE is a success code, so FAILED does not catch the end; the count does. With two
    // objects, three calls return counts of 1, 1 and 0, and further calls keep returning 0.
    if (next == objects.size()) {
      *returned = 0;
      return WBEM_S_FALSE;
    }
    *returned = 1;
    return Hand<ClassObject>(out, objects[next++]);
  }
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return E_NOTIMPL; }

 private:
  std::vector<sctest::Object> objects;
  size_t next = 0;
  HRESULT failure;
};

// A connection to one namespace. It keeps the name and not a pointer into State, so each query
// looks the namespace up afresh and sees what the script has changed since ConnectServer.
class Services final : public ThreadBound<IWbemServices> {
 public:
  Services(std::shared_ptr<State> state, std::u16string nameSpace)
      : ThreadBound(std::move(state)), nameSpace(std::move(nameSpace)) {}

  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG,
                                      IWbemContext* context, IEnumWbemClassObject** out) override {
    if (!OnOwnThread()) return RPC_E_WRONG_THREAD;
    std::u16string_view languageText, queryText;
    // Both strings must be real BSTRs and no context is taken. Calls refused here reach neither
    // the hook nor the log.
    if (!BstrText(language, &languageText) || !BstrText(query, &queryText) || context || !out)
      return WBEM_E_INVALID_PARAMETER;
    // The hook runs before the failure check and the class lookup, so objects it adds or failures
    // it arms already affect this same query.
    if (state->onQuery) state->onQuery(queryText);
    // Logged ahead of the checks below, so queries that go on to fail are recorded too. The text
    // is copied because the view borrows the caller's BSTR.
    state->queries.emplace_back(queryText);
    if (HRESULT hr = state->Take(Step::kQuery); FAILED(hr)) return hr;
    if (!SameText(languageText, u"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    // The one query form understood is this 14-character prefix followed by a class name. "SELECT
    // * FROM AntiVirusProduct" has 30 characters and leaves the 16 of AntiVirusProduct; a query of
    // 14 or fewer names no class and is refused. Whatever follows the prefix counts as the name,
    // so a WHERE clause would make it a class that is not found.
    constexpr std::u16string_view kSelect = u"SELECT * FROM ";
    if (queryText.size() <= kSelect.size() ||
        !SameText(queryText.substr(0, kSelect.size()), kSelect))
      return WBEM_E_INVALID_QUERY;
    const std::u16string_view className = queryText.substr(kSelect.size());
    // The query returns at once: a class the namespace lacks shows in the first Next.
    std::vector<sctest::Object> objects;
    // Assumed missing until a match clears it. A class that exists without objects therefore ends
    // normally at the first Next, while a removed class, or a namespace removed after connecting,
    // fails there.
    HRESULT failure = WBEM_E_INVALID_CLASS;
    for (const State::Namespace& space : state->namespaces) {
      if (!SameText(space.name, nameSpace)) continue;
      for (const State::Class& c : space.classes) {
        if (SameText(c.name, className)) {
          objects = c.objects;
          failure = S_OK;
        }
      }
    }
    return Hand<Enumerator>(out, std::move(objects), failure);
  }

  // From here on the interface is filled in only so that the class can be instantiated; ExecQuery
  // is the one scripted call.
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                          IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                      IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                     IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*,
                                        IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                            IEnumWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                 IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                        IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*,
                                           IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                               IEnumWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*,
                                                    IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                  IEnumWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                       IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*,
                                       IWbemClassObject*, IWbemClassObject**,
                                       IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                            IWbemClassObject*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }

 private:
  std::u16string nameSpace;
};

// The entry point of the WMI chain. It is not bound to a thread; the Services it hands out is.
class Locator final : public Scripted<IWbemLocator> {
 public:
  using Scripted::Scripted;

  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR user, const BSTR password,
                                          const BSTR locale, LONG flags, const BSTR authority,
                                          IWbemContext* context, IWbemServices** out) override {
    std::u16string_view nameSpace;
    // Only a local connection under the caller's own identity is accepted: user, password, locale,
    // authority and context must be null and flags 0.
    if (!BstrText(resource, &nameSpace) || user || password || locale || flags || authority ||
        context || !out)
      return WBEM_E_INVALID_PARAMETER;
    // Comes before the lookup, so an armed connect failure is returned even for a namespace that
    // does not exist.
    if (HRESULT hr = state->Take(Step::kConnect); FAILED(hr)) return hr;
    for (const State::Namespace& space : state->namespaces)
      if (SameText(space.name, nameSpace)) return Hand<Services>(out, space.name);
    return WBEM_E_INVALID_NAMESPACE;
  }
};

// The end of the firewall chain. The setting is read from State at each call, so a profile already
// held sees a later SetFirewallEnabled.
class Profile final : public ScriptedDispatch<INetFwProfile> {
 public:
  using ScriptedDispatch::ScriptedDispatch;

  HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL* enabled) override {
    if (!enabled) return E_POINTER;
    if (HRESULT hr = state->Take(Step::kFirewallEnabled); FAILED(hr)) return hr;
    *enabled = state->firewallEnabled;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(INetFwRemoteAdminSettings**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Services(INetFwServices**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AuthorizedApplications(INetFwAuthorizedApplications**) override {
    return E_NOTIMPL;
  }
};

// The middle of the firewall chain. Each get_CurrentProfile call makes a new Profile, which the
// caller must release.
class Policy final : public ScriptedDispatch<INetFwPolicy> {
 public:
  using ScriptedDispatch::ScriptedDispatch;

  HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** out) override {
    if (!out) return E_POINTER;
    if (HRESULT hr = state->Take(Step::kCurrentProfile); FAILED(hr)) return hr;
    return Hand<Profile>(out);
  }
  HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE, INetFwProfile**) override {
    return E_NOTIMPL;
  }
};

// The start of the firewall chain, made by its factory. Each get_LocalPolicy call returns a
// separate Policy with its own reference.
class Manager final : public ScriptedDispatch<INetFwMgr> {
 public:
  using ScriptedDispatch::ScriptedDispatch;

  HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** out) override {
    if (!out) return E_POINTER;
    if (HRESULT hr = state->Take(Step::kLocalPolicy); FAILED(hr)) return hr;
    return Hand<Policy>(out);
  }
  HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RestoreDefaults() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL,
                                          VARIANT*, VARIANT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT*,
                                              VARIANT*) override {
    return E_NOTIMPL;
  }
};

// The class object that CoCreateInstance finds first: it makes the scripted objects. It is
// not counted among the live objects, which are what the code under test holds.
template <class Made, Step kCreate>
class Factory final : public Unknown<IClassFactory> {
 public:
  explicit Factory(std::shared_ptr<State> state) : state(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // kCreate ties the factory to its own step, so creating the locator and creating the firewall
    // manager can be made to fail independently.
    if (HRESULT hr = state->Take(kCreate); FAILED(hr)) return hr;
    // The new object starts with one reference, which goes to made. QueryInterface raises the
    // count to 2 for the caller, or leaves it at 1 when iid is not supported, so a refused object
    // does not outlive made.
    ComPtr<Made> made;
    made.attach(new Made(state));
    return made->QueryInterface(iid, out);
  }
  // Succeeds without doing anything: the factory lives by its reference count alone.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::shared_ptr<State> state;
};

}  // namespace

// COM must already be initialized on this thread. REGCLS_MULTIPLEUSE lets one registration serve
// any number of CoCreateInstance calls. A failure is reported through onFault and does not stop
// construction, so the second class is still tried.
ScriptedSecurityCenter::ThreadRegistration::ThreadRegistration(IClassFactory* locatorClass,
                                                               IClassFactory* firewallClass,
                                                               const FaultHandler& onFault) {
  if (CoRegisterClassObject(CLSID_WbemLocator, locatorClass, CLSCTX_INPROC_SERVER,
                            REGCLS_MULTIPLEUSE, &locatorCookie) != S_OK)
    onFault("CoRegisterClassObject(CLSID_WbemLocator) failed");
  if (CoRegisterClassObject(__uuidof(NetFwMgr), firewallClass, CLSCTX_INPROC_SERVER,
                            REGCLS_MULTIPLEUSE, &firewallCookie) != S_OK)
    onFault("CoRegisterClassObject(CLSID_NetFwMgr) failed");
}

// Zeroing the source's cookies leaves one owner for each registration; otherwise the moved-from
// object's destructor would revoke it at once. RegisterOnThisThread's result is moved this way
// into the script's registration member.
ScriptedSecurityCenter::ThreadRegistration::ThreadRegistration(ThreadRegistration&& other) noexcept
    : locatorCookie(std::exchange(other.locatorCookie, 0)),
      firewallCookie(std::exchange(other.firewallCookie, 0)) {}

// COM wants a class object revoked from the apartment that registered it, so destroy this on the
// same thread and before that thread uninitializes COM. A cookie of 0 means there is nothing to
// revoke.
ScriptedSecurityCenter::ThreadRegistration::~ThreadRegistration() {
  if (locatorCookie) CoRevokeClassObject(locatorCookie);
  if (firewallCookie) CoRevokeClassObject(firewallCookie);
}

// For further threads that activate the classes themselves. They get the same two factories and so
// the same State. The result must be kept for as long as the thread needs the classes, since its
// destructor revokes them.
ScriptedSecurityCenter::ThreadRegistration ScriptedSecurityCenter::RegisterOnThisThread() {
  return ThreadRegistration(locatorClass.get(), firewallClass.get(), state->onFault);
}

// The order matters: onFault is set first because registering can report through it, and both
// factories must exist before their pointers are registered.
ScriptedSecurityCenter::ScriptedSecurityCenter(FaultHandler onFault)
    : state(std::make_shared<State>()) {
  state->onFault = std::move(onFault);
  Clear();
  locatorClass.attach(new Factory<Locator, Step::kCreateLocator>(state));
  firewallClass.attach(new Factory<Manager, Step::kCreateFirewallManager>(state));
  registration.emplace(RegisterOnThisThread());
}

// Revokes explicitly, while the factories are still held, whatever the order of the members.
// Objects a caller still holds keep State alive and stay usable.
ScriptedSecurityCenter::~ScriptedSecurityCenter() { registration.reset(); }

// Back to the starting script: both namespaces with both product classes and no objects, the
// firewall on, no armed failures, no hook and an empty log. The fault handler and the live count
// are kept, since objects handed out earlier may still exist.
void ScriptedSecurityCenter::Clear() {
  const auto securityCenter = [](const char16_t* name) {
    return State::Namespace{
        name, {State::Class{u"AntiVirusProduct", {}}, State::Class{u"FirewallProduct", {}}}};
  };
  state->namespaces = {securityCenter(sctest::kSecurityCenter),
                       securityCenter(sctest::kSecurityCenter2)};
  state->faults = {};
  state->firewallEnabled = VARIANT_TRUE;
  state->queries.clear();
  state->onQuery = nullptr;
}

// A later ConnectServer to it gets WBEM_E_INVALID_NAMESPACE; a connection made earlier still
// accepts queries, but their first Next fails with WBEM_E_INVALID_CLASS.
void ScriptedSecurityCenter::RemoveNamespace(const std::u16string& nameSpace) {
  std::erase_if(state->namespaces,
                [&](const State::Namespace& space) { return SameText(space.name, nameSpace); });
}

// Not the same as a class without objects: queries for a removed class fail at the first Next
// instead of ending there. An unknown namespace or class changes nothing.
void ScriptedSecurityCenter::RemoveClass(const std::u16string& nameSpace,
                                         const std::u16string& className) {
  for (State::Namespace& space : state->namespaces)
    if (SameText(space.name, nameSpace))
      std::erase_if(space.classes,
                    [&](const State::Class& c) { return SameText(c.name, className); });
}

// Creates the namespace or class when it is missing, so it also brings back what the two removals
// took out. Objects are enumerated in the order they were added.
void ScriptedSecurityCenter::Add(const std::u16string& nameSpace, const std::u16string& className,
                                 sctest::Object object) {
  for (State::Namespace& space : state->namespaces) {
    if (!SameText(space.name, nameSpace)) continue;
    for (State::Class& c : space.classes) {
      if (SameText(c.name, className)) {
        c.objects.push_back(std::move(object));
        return;
      }
    }
    // The namespace was found but not the class. Returning here keeps the code below from adding a
    // second namespace of the same name.
    space.classes.push_back(State::Class{className, {std::move(object)}});
    return;
  }
  state->namespaces.push_back(
      State::Namespace{nameSpace, {State::Class{className, {std::move(object)}}}});
}

// Replaces whatever was armed for the step. Fail(Step::kNext, hr, 1, 2) lets one Next through,
// fails the second and third, and lets the fourth through; times 0 disarms the step. hr must be a
// failure code, because callers test it with FAILED and would carry on after a success code.
void ScriptedSecurityCenter::Fail(Step step, HRESULT hr, uint32_t passing, uint32_t times) {
  state->faults[static_cast<size_t>(step)] = State::Fault{hr, passing, times};
}

// Disarms every step but leaves the objects, the log and the hook alone, unlike Clear.
void ScriptedSecurityCenter::ClearFailures() { state->faults = {}; }

void ScriptedSecurityCenter::SetFirewallEnabled(VARIANT_BOOL value) {
  state->firewallEnabled = value;
}

// Replaces the previous hook; an empty function turns it off.
void ScriptedSecurityCenter::OnQuery(std::function<void(std::u16string_view query)> hook) {
  state->onQuery = std::move(hook);
}

// Returns a copy, oldest query first, which later queries do not change.
std::vector<std::u16string> ScriptedSecurityCenter::Queries() const { return state->queries; }

// Zero once every object handed out has been released, so a value left over after the code under
// test has finished means it still holds references.
size_t ScriptedSecurityCenter::LiveObjects() const { return state->live; }
