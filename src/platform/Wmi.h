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
#include "platform/Types.h"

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

// WBEM_E_INVALID_CLASS: a query of a class the namespace does not have. The query returns at
// once, so Windows reports it from the enumerator's first Next.
inline constexpr int32_t kWbemEInvalidClass = static_cast<int32_t>(0x80041010u);
// RPC_E_WRONG_THREAD: a connection and its enumerators are proxies of the apartment that made
// them; a call from another thread's apartment is refused with it.
inline constexpr int32_t kRpcEWrongThread = static_cast<int32_t>(0x8001010Eu);
// RPC_E_DISCONNECTED: a proxy whose apartment has ended (CoUninitialize, or the thread's end).
inline constexpr int32_t kRpcEDisconnected = static_cast<int32_t>(0x80010108u);

// CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_ALL, IID_IWbemLocator).
int32_t CreateWbemLocator(WbemLocator** locator);

// IWbemLocator::ConnectServer(nameSpace, no user, password, locale or authority, flags 0, no
// context): WBEM_E_INVALID_NAMESPACE for a namespace the machine does not have. Namespaces are
// found in any case.
int32_t ConnectServer(WbemLocator* locator, const char16_t* nameSpace, WbemServices** services);

// IWbemServices::ExecQuery(language, query, flags, no context). With
// WBEM_FLAG_RETURN_IMMEDIATELY a query that fails later (a class the namespace lacks, access
// denied, a provider that does not load) still succeeds here and fails from Next.
// RPC_E_WRONG_THREAD from a thread other than the connection's.
int32_t ExecQuery(WbemServices* services, const char16_t* language, const char16_t* query,
                  int32_t flags, WbemEnumerator** enumerator);

// IEnumWbemClassObject::Next(timeout, 1 object): S_OK with the object and *returned 1;
// WBEM_S_FALSE with *returned 0 once no object is left (again on every later call); a failure
// HRESULT on error (WBEM_E_INVALID_CLASS for a class the namespace lacks, on every call);
// RPC_E_WRONG_THREAD from a thread other than the enumerator's.
int32_t Next(WbemEnumerator* enumerator, int32_t timeout, WbemClassObject** object,
             uint32_t* returned);

// IWbemClassObject::Get(name, flags 0, value, no type, no flavour) into an empty variant: the
// property in its own type whatever the caller expects (a CIM string as VT_BSTR, a boolean as
// VT_BOOL, a 32-bit integer as VT_I4, no value as VT_NULL); names are found in any case.
// WBEM_E_NOT_FOUND for a property the object does not have, the variant left as it was.
int32_t Get(WbemClassObject* object, const char16_t* name, Variant* value);

}  // namespace platform
