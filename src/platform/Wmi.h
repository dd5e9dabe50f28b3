// WMI: the locator, a connection to a namespace, a query's enumerator and the objects it
// yields, with the calls of IWbemLocator, IWbemServices, IEnumWbemClassObject and
// IWbemClassObject that the core makes. The core sees each interface as a declared struct and
// owns it with ComPtr; win32/ hands out the real interfaces, sim/ its own objects.
//
// Every call returns the HRESULT that Windows returns and writes its out-parameters only when
// it succeeds; strings passed as BSTR must come from SysAllocString.
#pragma once

#include <cstdint>

#include "platform/Automation.h"
#include "platform/Com.h"

namespace platform {

struct WbemLocator;      // IWbemLocator
struct WbemServices;     // IWbemServices: a connection to one namespace
struct WbemEnumerator;   // IEnumWbemClassObject
struct WbemClassObject;  // IWbemClassObject

void ComAddRef(WbemLocator* object);
void ComRelease(WbemLocator* object);
void ComAddRef(WbemServices* object);
void ComRelease(WbemServices* object);
void ComAddRef(WbemEnumerator* object);
void ComRelease(WbemEnumerator* object);
void ComAddRef(WbemClassObject* object);
void ComRelease(WbemClassObject* object);

// WBEM_GENERIC_FLAG_TYPE and the time-out of Next.
inline constexpr int32_t kWbemFlagReturnImmediately = 0x10;
inline constexpr int32_t kWbemFlagForwardOnly = 0x20;
inline constexpr int32_t kWbemInfinite = -1;

// WBEMSTATUS values the seam gives.
inline constexpr int32_t kWbemSFalse = 1;  // Next: no object left
inline constexpr int32_t kWbemEFailed = static_cast<int32_t>(0x80041001u);
inline constexpr int32_t kWbemENotFound = static_cast<int32_t>(0x80041002u);
inline constexpr int32_t kWbemEAccessDenied = static_cast<int32_t>(0x80041003u);
inline constexpr int32_t kWbemEInvalidParameter = static_cast<int32_t>(0x80041008u);
inline constexpr int32_t kWbemETypeMismatch = static_cast<int32_t>(0x80041005u);
inline constexpr int32_t kWbemEInvalidNamespace = static_cast<int32_t>(0x8004100Eu);
inline constexpr int32_t kWbemEInvalidQuery = static_cast<int32_t>(0x80041017u);
inline constexpr int32_t kWbemEInvalidQueryType = static_cast<int32_t>(0x80041018u);

// CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_ALL, IID_IWbemLocator).
int32_t CreateWbemLocator(WbemLocator** locator);

// IWbemLocator::ConnectServer(nameSpace, no user, password, locale or authority, flags 0, no
// context): WBEM_E_INVALID_NAMESPACE for a namespace the machine does not have. Namespaces are
// found in any case.
int32_t ConnectServer(WbemLocator* locator, const char16_t* nameSpace, WbemServices** services);

// IWbemServices::ExecQuery(language, query, flags, no context).
int32_t ExecQuery(WbemServices* services, const char16_t* language, const char16_t* query,
                  int32_t flags, WbemEnumerator** enumerator);

// IEnumWbemClassObject::Next(timeout, 1 object): S_OK with the object and *returned 1;
// WBEM_S_FALSE with *returned 0 once no object is left (again on every later call); a failure
// HRESULT on error.
int32_t Next(WbemEnumerator* enumerator, int32_t timeout, WbemClassObject** object,
             uint32_t* returned);

// IWbemClassObject::Get(name, flags 0, value, no type, no flavour) into an empty variant: the
// property in its own type whatever the caller expects (a CIM string as VT_BSTR, a boolean as
// VT_BOOL, a 32-bit integer as VT_I4, no value as VT_NULL); names are found in any case.
// WBEM_E_NOT_FOUND for a property the object does not have, the variant left as it was.
int32_t Get(WbemClassObject* object, const char16_t* name, Variant* value);

}  // namespace platform
