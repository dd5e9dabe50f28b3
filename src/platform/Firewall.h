// Windows Firewall through its COM interface: the manager, the local policy, the current
// profile and whether the firewall is on in it. Owned and counted as the WMI interfaces are
// (Wmi.h); every call writes its out-parameter only when it succeeds.
#pragma once

#include <cstdint>

#include "platform/Com.h"

namespace platform {

struct NetFwMgr;      // INetFwMgr
struct NetFwPolicy;   // INetFwPolicy
struct NetFwProfile;  // INetFwProfile

void ComAddRef(NetFwMgr* object);
void ComRelease(NetFwMgr* object);
void ComAddRef(NetFwPolicy* object);
void ComRelease(NetFwPolicy* object);
void ComAddRef(NetFwProfile* object);
void ComRelease(NetFwProfile* object);

// CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_ALL, IID_INetFwMgr).
int32_t CreateNetFwMgr(NetFwMgr** manager);
// INetFwMgr::get_LocalPolicy.
int32_t GetLocalPolicy(NetFwMgr* manager, NetFwPolicy** policy);
// INetFwPolicy::get_CurrentProfile.
int32_t GetCurrentProfile(NetFwPolicy* policy, NetFwProfile** profile);
// INetFwProfile::get_FirewallEnabled: a VARIANT_BOOL (kVariantTrue, kVariantFalse).
int32_t GetFirewallEnabled(NetFwProfile* profile, int16_t* enabled);

}  // namespace platform
