/*
 * Reads whether the Windows firewall is on, by walking COM objects from manager to local policy to
 * current profile to its enabled flag. Each step returns the HRESULT and fills its out parameter
 * only on success. The objects handed out carry a reference that the caller must release, and COM
 * must be initialised on the thread before the manager is created.
 */
#include "platform/Firewall.h"

#include "platform/Automation.h"
#include "platform/ComPtr.h"
#include "platform/win32/Win32.h"
// After windows.h, which it needs.
#include <netfw.h>

namespace platform {

using win32::FromWin;
using win32::ToWin;

void ComAddRef(NetFwMgr* object) { ToWin(object)->AddRef(); }
void ComRelease(NetFwMgr* object) { ToWin(object)->Release(); }
void ComAddRef(NetFwPolicy* object) { ToWin(object)->AddRef(); }
void ComRelease(NetFwPolicy* object) { ToWin(object)->Release(); }
void ComAddRef(NetFwProfile* object) { ToWin(object)->AddRef(); }
void ComRelease(NetFwProfile* object) { ToWin(object)->Release(); }

// No import library carries the firewall's GUIDs; netfw.h declares them for __uuidof.

int32_t CreateNetFwMgr(NetFwMgr** manager) {
  // Holds the interface until success is known.
  ComPtr<INetFwMgr> created;
  const HRESULT hr = CoCreateInstance(__uuidof(::NetFwMgr), nullptr, CLSCTX_ALL, __uuidof(INetFwMgr),
                                      reinterpret_cast<void**>(created.put()));
  // detach passes the reference to the caller; with get instead, the local pointer's destructor
  // would release the object just handed out.
  if (SUCCEEDED(hr)) *manager = FromWin(created.detach());
  return hr;
}

int32_t GetLocalPolicy(NetFwMgr* manager, NetFwPolicy** policy) {
  ComPtr<INetFwPolicy> got;
  const HRESULT hr = ToWin(manager)->get_LocalPolicy(got.put());
  if (SUCCEEDED(hr)) *policy = FromWin(got.detach());
  return hr;
}

int32_t GetCurrentProfile(NetFwPolicy* policy, NetFwProfile** profile) {
  ComPtr<INetFwProfile> got;
  const HRESULT hr = ToWin(policy)->get_CurrentProfile(got.put());
  if (SUCCEEDED(hr)) *profile = FromWin(got.detach());
  return hr;
}

int32_t GetFirewallEnabled(NetFwProfile* profile, int16_t* enabled) {
  static_assert(sizeof(VARIANT_BOOL) == sizeof(int16_t));
  // VARIANT_TRUE is -1, not 1, and reaches the caller unchanged: test the result against zero.
  VARIANT_BOOL value = VARIANT_FALSE;
  const HRESULT hr = ToWin(profile)->get_FirewallEnabled(&value);
  if (SUCCEEDED(hr)) *enabled = value;
  return hr;
}

}  // namespace platform
