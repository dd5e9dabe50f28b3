/*
 * Carries a WMI query through COM, each step needing the object the one before it gave: a locator
 * connects to a namespace, the services run a query, the enumerator hands out result objects
 * singly, and a property is read from such an object. Results are HRESULTs passed on as int32_t,
 * so a negative value means failure. Out-parameters are written only on success.
 */
#include "platform/Wmi.h"

#include "platform/ComPtr.h"
#include "platform/win32/Win32.h"
// After windows.h, which it needs.
#include <wbemidl.h>

namespace platform {

using win32::FromWin;
using win32::ToWin;

// The count lives in the COM object, which goes away with its last reference, so a pointer must
// not be used after giving up the reference that kept it alive.
void ComAddRef(WbemLocator* object) { ToWin(object)->AddRef(); }
void ComRelease(WbemLocator* object) { ToWin(object)->Release(); }
void ComAddRef(WbemServices* object) { ToWin(object)->AddRef(); }
void ComRelease(WbemServices* object) { ToWin(object)->Release(); }
void ComAddRef(WbemEnumerator* object) { ToWin(object)->AddRef(); }
void ComRelease(WbemEnumerator* object) { ToWin(object)->Release(); }
void ComAddRef(WbemClassObject* object) { ToWin(object)->AddRef(); }
void ComRelease(WbemClassObject* object) { ToWin(object)->Release(); }

// Each call receives into an owner of its own and hands the reference on only when it
// succeeded, so a failing call that still wrote its out-parameter neither leaks nor leaves the
// caller's untouched owner filled.

int32_t CreateWbemLocator(WbemLocator** locator) {
  ComPtr<IWbemLocator> created;
  // COM must already be initialised on the calling thread; otherwise this fails with
  // CO_E_NOTINITIALIZED.
  const HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_ALL, IID_IWbemLocator,
                                      reinterpret_cast<void**>(created.put()));
  if (SUCCEEDED(hr)) *locator = FromWin(created.detach());
  return hr;
}

int32_t ConnectServer(WbemLocator* locator, const char16_t* nameSpace, WbemServices** services) {
  ComPtr<IWbemServices> connected;
  const HRESULT hr = ToWin(locator)->ConnectServer(const_cast<BSTR>(win32::W(nameSpace)), nullptr,
                                                   nullptr, nullptr, 0, nullptr, nullptr,
                                                   connected.put());
  if (SUCCEEDED(hr)) *services = FromWin(connected.detach());
  return hr;
}

int32_t ExecQuery(WbemServices* services, const char16_t* language, const char16_t* query,
                  int32_t flags, WbemEnumerator** enumerator) {
  ComPtr<IEnumWbemClassObject> started;
  const HRESULT hr =
      ToWin(services)->ExecQuery(const_cast<BSTR>(win32::W(language)),
                                 const_cast<BSTR>(win32::W(query)), flags, nullptr, started.put());
  if (SUCCEEDED(hr)) *enumerator = FromWin(started.detach());
  return hr;
}

int32_t Next(WbemEnumerator* enumerator, int32_t timeout, WbemClassObject** object,
             uint32_t* returned) {
  static_assert(sizeof(ULONG) == sizeof(uint32_t));
  ComPtr<IWbemClassObject> fetched;
  ULONG count = 0;
  const HRESULT hr = ToWin(enumerator)->Next(timeout, 1, fetched.put(), &count);
  if (SUCCEEDED(hr)) {
    *returned = count;
    // Success does not imply an object: at the end of the results Next gives WBEM_S_FALSE, which
    // passes SUCCEEDED with a count of 0. The caller then sees *returned == 0 and *object
    // unchanged.
    if (count == 1) *object = FromWin(fetched.detach());
  }
  return hr;
}

int32_t Get(WbemClassObject* object, const char16_t* name, Variant* value) {
  UniqueVariant read;
  const HRESULT hr = ToWin(object)->Get(win32::W(name), 0, ToWin(read.put()), nullptr, nullptr);
  if (SUCCEEDED(hr)) *value = read.release();
  return hr;
}

}  // namespace platform
