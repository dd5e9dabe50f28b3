// Windows Firewall of the simulated Windows: one current profile, on or off as a test sets it.
#include "platform/Firewall.h"

#include <atomic>

#include "platform/Automation.h"
#include "platform/sim/SimState.h"

namespace platform {

// The three types hold no state of their own. They exist so that each step of the chain from
// manager to policy to profile accepts only the right pointer.
struct NetFwMgr : sim::detail::ComObject {};
struct NetFwPolicy : sim::detail::ComObject {};
struct NetFwProfile : sim::detail::ComObject {};

}  // namespace platform

namespace sim {

namespace {
// Atomic because one thread may set it while another reads it; no other state has to change
// together with it.
std::atomic<int16_t> firewallEnabled{platform::kVariantTrue};
}  // namespace

void SetFirewallEnabled(int16_t value) { firewallEnabled = value; }

namespace detail {
void ResetFirewall() { firewallEnabled = platform::kVariantTrue; }
}  // namespace detail

}  // namespace sim

namespace platform {

// One pair of overloads per interface, chosen by pointer type; all share the count table behind
// AddRefComObject and ReleaseComObject.
void ComAddRef(NetFwMgr* object) { sim::detail::AddRefComObject(object); }
void ComRelease(NetFwMgr* object) { sim::detail::ReleaseComObject(object); }
void ComAddRef(NetFwPolicy* object) { sim::detail::AddRefComObject(object); }
void ComRelease(NetFwPolicy* object) { sim::detail::ReleaseComObject(object); }
void ComAddRef(NetFwProfile* object) { sim::detail::AddRefComObject(object); }
void ComRelease(NetFwProfile* object) { sim::detail::ReleaseComObject(object); }

int32_t CreateNetFwMgr(NetFwMgr** manager) {
  // Asked first, so a thread without an apartment gets kCoENotInitialized before any injected
  // fault is considered.
  if (int32_t hr = sim::detail::CheckComInitialized(); Failed(hr)) return hr;
  if (int32_t hr = sim::detail::InjectedHresult(sim::Op::kCreateNetFwMgr); Failed(hr)) return hr;
  *manager = sim::detail::NewComObject<NetFwMgr>();
  return kSOk;
}

int32_t GetLocalPolicy(NetFwMgr* manager, NetFwPolicy** policy) {
  // Null arguments are refused before the fault is asked for, and nothing is written to them.
  if (!manager || !policy) return kEPointer;
  if (int32_t hr = sim::detail::InjectedHresult(sim::Op::kGetLocalPolicy); Failed(hr)) return hr;
  *policy = sim::detail::NewComObject<NetFwPolicy>();
  return kSOk;
}

int32_t GetCurrentProfile(NetFwPolicy* policy, NetFwProfile** profile) {
  if (!policy || !profile) return kEPointer;
  if (int32_t hr = sim::detail::InjectedHresult(sim::Op::kGetCurrentProfile); Failed(hr)) return hr;
  *profile = sim::detail::NewComObject<NetFwProfile>();
  return kSOk;
}

int32_t GetFirewallEnabled(NetFwProfile* profile, int16_t* enabled) {
  if (!profile || !enabled) return kEPointer;
  if (int32_t hr = sim::detail::InjectedHresult(sim::Op::kGetFirewallEnabled); Failed(hr)) return hr;
  *enabled = sim::firewallEnabled;
  return kSOk;
}

}  // namespace platform
