#include "query/QENQuery.h"

#include <algorithm>
#include <map>
#include <new>
#include <utility>

#include "common/CorvaleLog.h"
#include "platform/Automation.h"
#include "platform/Com.h"
#include "platform/Firewall.h"
#include "platform/Thread.h"

using corvalelib::kLogDetail;
using corvalelib::kLogError;
using corvalelib::kLogInfo;
using platform::ComPtr;
using platform::Failed;

namespace {

constexpr char16_t kSecurityCenter[] = u"root\\SecurityCenter";
constexpr char16_t kSecurityCenter2[] = u"root\\SecurityCenter2";
constexpr char16_t kAntiVirusQuery[] = u"SELECT * FROM AntiVirusProduct";
constexpr char16_t kFirewallQuery[] = u"SELECT * FROM FirewallProduct";

// A BSTR argument; a string that cannot be allocated ends the operation, as CComBSTR's does.
platform::UniqueBstr MakeBstr(const char16_t* text) {
  platform::UniqueBstr bstr(platform::SysAllocString(text));
  if (!bstr) throw std::bad_alloc();
  return bstr;
}

// The properties, read as the core needs them. A property of another type than the one
// expected reads as the value that claims the least: no name, not set; an integer that is not
// one cannot be read at all.

int32_t ReadText(platform::WbemClassObject* object, const char16_t* name, std::u16string* text) {
  platform::UniqueVariant value;
  const int32_t hr = platform::Get(object, name, value.put());
  if (Failed(hr)) return hr;
  text->assign(value->vt == platform::kVtBstr ? platform::BstrText(value->bstrVal)
                                              : std::u16string_view());
  return hr;
}

int32_t ReadFlag(platform::WbemClassObject* object, const char16_t* name, bool* set) {
  platform::UniqueVariant value;
  const int32_t hr = platform::Get(object, name, value.put());
  if (Failed(hr)) return hr;
  *set = value->vt == platform::kVtBool && value->boolVal == platform::kVariantTrue;
  return hr;
}

int32_t ReadInteger(platform::WbemClassObject* object, const char16_t* name, int32_t* number) {
  platform::UniqueVariant value;
  const int32_t hr = platform::Get(object, name, value.put());
  if (Failed(hr)) return hr;
  if (value->vt != platform::kVtI4 && value->vt != platform::kVtUi4)
    return platform::kWbemETypeMismatch;
  *number = value->lVal;
  return hr;
}

// What a query gave: its HRESULT (the objects were visited when it succeeded), whether every
// object was fetched and read, and how many were fetched.
struct Enumerated {
  int32_t hr;
  bool whole;
  uint32_t fetched;
};

// Runs a WQL query and hands each object to onObject in enumeration order, one fetched at a
// time; onObject says whether it could read the object. A failing fetch goes to onNextFailure
// and ends the enumeration. The callers log, so that each line names its operation.
template <class OnObject, class OnNextFailure>
Enumerated ForEachObject(platform::WbemServices* services, const char16_t* query, OnObject onObject,
                         OnNextFailure onNextFailure) {
  ComPtr<platform::WbemEnumerator> enumerator;
  const int32_t hr = platform::ExecQuery(
      services, MakeBstr(u"WQL").get(), MakeBstr(query).get(),
      platform::kWbemFlagForwardOnly | platform::kWbemFlagReturnImmediately, enumerator.put());
  if (Failed(hr)) return {hr, false, 0};
  bool whole = true;
  uint32_t fetched = 0;
  for (;;) {
    ComPtr<platform::WbemClassObject> object;
    uint32_t returned = 0;
    const int32_t next =
        platform::Next(enumerator.get(), platform::kWbemInfinite, object.put(), &returned);
    if (Failed(next)) {
      onNextFailure(next);
      return {hr, false, fetched};
    }
    if (returned == 0 || !object) break;
    ++fetched;
    if (!onObject(object.get())) whole = false;
  }
  return {hr, whole, fetched};
}

}  // namespace

CQenQuery::CQenQuery() = default;

// The module object is destroyed when the library unloads, under the loader lock and perhaps
// after COM has left the thread: releasing a WMI proxy there may call into COM and hang or
// crash, so the connections are forgotten instead. Only Disconnect and Open release them.
CQenQuery::~CQenQuery() { DropConnections(); }

void CQenQuery::DropConnections() {
  (void)m_pWbemSecurityCenter.detach();
  (void)m_pWbemSecurityCenter2.detach();
  for (ThreadConnections& other : otherThreads) {
    (void)other.securityCenter.detach();
    (void)other.securityCenter2.detach();
  }
  otherThreads.clear();
}

void CQenQuery::ForgetThreadConnections() {
  FollowCaller();
  (void)m_pWbemSecurityCenter.detach();
  (void)m_pWbemSecurityCenter2.detach();
  securityCenterUnreachable = securityCenter2Unreachable = false;
}

bool CQenQuery::IsOpened() const {
  const uint32_t caller = platform::GetCurrentThreadId();
  if (caller == openedThread) return m_pWbemSecurityCenter || m_pWbemSecurityCenter2;
  return std::any_of(otherThreads.begin(), otherThreads.end(),
                     [&](const ThreadConnections& c) { return c.thread == caller && !c.stale; });
}

void CQenQuery::FollowCaller() {
  const uint32_t caller = platform::GetCurrentThreadId();
  if (caller == openedThread) return;
  if (m_pWbemSecurityCenter || m_pWbemSecurityCenter2) {
    otherThreads.push_back(ThreadConnections{
        openedThread, std::move(m_pWbemSecurityCenter), std::move(m_pWbemSecurityCenter2),
        securityCenterUnreachable, securityCenter2Unreachable, false});
  }
  securityCenterUnreachable = securityCenter2Unreachable = false;
  openedThread = caller;
  const auto own = std::find_if(otherThreads.begin(), otherThreads.end(),
                                [&](const ThreadConnections& c) { return c.thread == caller; });
  if (own == otherThreads.end()) return;
  if (!own->stale) {
    m_pWbemSecurityCenter = std::move(own->securityCenter);
    m_pWbemSecurityCenter2 = std::move(own->securityCenter2);
    securityCenterUnreachable = own->securityCenterUnreachable;
    securityCenter2Unreachable = own->securityCenter2Unreachable;
  }
  otherThreads.erase(own);  // releases stale ones, on the thread they belong to
}

int32_t CQenQuery::Open() {
  FollowCaller();
  if (m_pWbemSecurityCenter || m_pWbemSecurityCenter2) {
    QEN_LOG(kLogInfo, u"Already Opened!\n");
    return platform::kSOk;
  }
  securityCenterUnreachable = securityCenter2Unreachable = false;
  ComPtr<platform::WbemLocator> locator;
  int32_t hr = platform::CreateWbemLocator(locator.put());
  if (Failed(hr)) {
    QEN_LOG(kLogError, u"pWbemLocator.CoCreateInstance(CLSID_WbemLocator) failed!errno:%p\n", hr);
    return hr;
  }
  // Each namespace is tried: a Windows may lack either, and each source answers from its own.
  const int32_t connected = platform::ConnectServer(locator.get(), MakeBstr(kSecurityCenter).get(),
                                                    m_pWbemSecurityCenter.put());
  if (Failed(connected)) {
    QEN_LOG(kLogError,
            u"pWbemLocator->ConnectServer( CComBSTR(TEXT(WBEM_NAMESPACE_SECURITYCENTER)), NULL, "
            u"NULL, 0, NULL, 0, 0, &m_pWbemSecurityCenter ) failed!errno:%p\n",
            connected);
    securityCenterUnreachable = connected != platform::kWbemEInvalidNamespace;
  }
  hr = platform::ConnectServer(locator.get(), MakeBstr(kSecurityCenter2).get(),
                               m_pWbemSecurityCenter2.put());
  if (Failed(hr)) {
    QEN_LOG(kLogError,
            u"pWbemLocator->ConnectServer( CComBSTR(TEXT(WBEM_NAMESPACE_SECURITYCENTER2)), NULL, "
            u"NULL, 0, NULL, 0, 0, &m_pWbemSecurityCenter2 ) failed!errno:%p\n",
            hr);
    securityCenter2Unreachable = hr != platform::kWbemEInvalidNamespace;
    // A Windows without the namespace is expected; any other failure is worth a word.
    if (securityCenter2Unreachable && m_pWbemSecurityCenter)
      QEN_LOG(kLogDetail, u"Open %s failed!Just use %s to detect!\n", kSecurityCenter2,
              kSecurityCenter);
  }
  if (!m_pWbemSecurityCenter && !m_pWbemSecurityCenter2) {
    securityCenterUnreachable = securityCenter2Unreachable = false;
    return connected;
  }
  return platform::kSOk;
}

void CQenQuery::Disconnect() {
  FollowCaller();
  m_pWbemSecurityCenter.reset();
  m_pWbemSecurityCenter2.reset();
  securityCenterUnreachable = securityCenter2Unreachable = false;
  for (ThreadConnections& other : otherThreads) other.stale = true;
}

int32_t CQenQuery::IsWindowsFireWallEnabled() {
  ComPtr<platform::NetFwMgr> manager;
  ComPtr<platform::NetFwPolicy> policy;
  ComPtr<platform::NetFwProfile> profile;
  int16_t enabled = platform::kVariantFalse;
  int32_t hr = platform::CreateNetFwMgr(manager.put());
  if (Failed(hr)) {
    QEN_LOG(kLogError, u"pNetFwMgr.CoCreateInstance(CLSID_NetFwMgr) failed!errno:%p\n", hr);
  } else if (hr = platform::GetLocalPolicy(manager.get(), policy.put()); Failed(hr)) {
    QEN_LOG(kLogError, u"pNetFwMgr->get_LocalPolicy(&pNetFwPolicy) failed!errno:%p\n", hr);
  } else if (hr = platform::GetCurrentProfile(policy.get(), profile.put()); Failed(hr)) {
    QEN_LOG(kLogError, u"pNetFwPolicy->get_CurrentProfile(&pNetFwProfile) failed!errno:%p\n", hr);
  } else if (hr = platform::GetFirewallEnabled(profile.get(), &enabled); Failed(hr)) {
    QEN_LOG(kLogError, u"pNetFwProfile->get_FirewallEnabled(&vbEnabled) failed!errno:%p\n", hr);
  }
  if (Failed(hr)) {
    QEN_LOG(kLogDetail, u"Windows FireWall Detect failed!\n");
    return -1;
  }
  // Any value but VARIANT_FALSE is logged as enabled, so it also counts as enabled: the line
  // and the answer never disagree.
  const bool on = enabled != platform::kVariantFalse;
  QEN_LOG(kLogDetail, u"Windows FireWall:%s\n", on ? u"Enabled!" : u"Disabled!");
  return on ? 1 : 0;
}

int32_t CQenQuery::CheckFirewallBySC() {
  FollowCaller();
  if (!m_pWbemSecurityCenter) {
    QEN_LOG(kLogDetail, u"m_pWbemSecurityCenter Not Opened!\n");
    return -1;
  }
  int32_t found = 0;
  const Enumerated read = ForEachObject(
      m_pWbemSecurityCenter.get(), kFirewallQuery,
      [&](platform::WbemClassObject* object) {
        std::u16string name;
        bool enabled = false;
        if (int32_t got = ReadText(object, u"displayName", &name); Failed(got)) {
          QEN_LOG(kLogError,
                  u"pWbemClsObj->Get(L\"displayName\", 0, &vtProp, 0, 0) failed!errno:%p\n", got);
          return false;
        }
        if (int32_t got = ReadFlag(object, u"enabled", &enabled); Failed(got)) {
          QEN_LOG(kLogError, u"pWbemClsObj->Get(L\"enabled\", 0, &vtProp, 0, 0) failed!errno:%p\n",
                  got);
          return false;
        }
        QEN_LOG(kLogDetail, u"Detect FireWall %s Enable:%s\n", name, enabled ? u"Yes" : u"No");
        if (enabled) found = 1;
        return true;
      },
      [](int32_t failed) {
        QEN_LOG(kLogError,
                u"pEnumerator->Next( WBEM_INFINITE, 1, &pWbemClsObj, &ulRet ) failed!errno:%p\n",
                failed);
      });
  if (Failed(read.hr)) {
    QEN_LOG(kLogError,
            u"m_pWbemSecurityCenter->ExecQuery( CComBSTR(TEXT(\"WQL\")), CComBSTR(TEXT(\"SELECT * "
            u"FROM FirewallProduct\")), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, "
            u"NULL, &pEnumerator ) failed!errno:%p\n",
            read.hr);
    return -1;
  }
  // A product not read might have been the enabled one: only a yes survives a failed read.
  return found == 1 || read.whole ? found : -1;
}

int32_t CQenQuery::CheckFirewallBySC2() {
  FollowCaller();
  if (!m_pWbemSecurityCenter2) {
    QEN_LOG(kLogDetail, u"m_pWbemSecurityCenter2 Not Opened!\n");
    return -1;
  }
  int32_t found = 0;
  const Enumerated read = ForEachObject(
      m_pWbemSecurityCenter2.get(), kFirewallQuery,
      [&](platform::WbemClassObject* object) {
        std::u16string name;
        int32_t state = 0;
        if (int32_t got = ReadText(object, u"displayName", &name); Failed(got)) {
          QEN_LOG(kLogError,
                  u"pWbemClsObj->Get(L\"displayName\", 0, &vtProp, 0, 0) failed!errno:%p\n", got);
          return false;
        }
        if (int32_t got = ReadInteger(object, u"ProductState", &state); Failed(got)) {
          QEN_LOG(kLogError,
                  u"pWbemClsObj->Get(L\"ProductState\", 0, &vtProp, 0, 0) failed!errno:%p\n", got);
          return false;
        }
        const bool enabled = (state & kProductStateActive) != 0;
        QEN_LOG(kLogDetail, u"Detect FireWall %s Enable:%s\n", name, enabled ? u"Yes" : u"No");
        if (enabled) found = 1;
        return true;
      },
      [](int32_t failed) {
        QEN_LOG(kLogError,
                u"pEnumerator->Next( WBEM_INFINITE, 1, &pWbemClsObj, &ulRet ) failed!errno:%p\n",
                failed);
      });
  if (Failed(read.hr)) {
    QEN_LOG(kLogError,
            u"m_pWbemSecurityCenter2->ExecQuery( CComBSTR(TEXT(\"WQL\")), CComBSTR(TEXT(\"SELECT * "
            u"FROM FirewallProduct\")), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, "
            u"NULL, &pEnumerator ) failed!errno:%p\n",
            read.hr);
    return -1;
  }
  return found == 1 || read.whole ? found : -1;
}

int32_t CQenQuery::CheckFirewall() {
  const int32_t windowsFirewall = IsWindowsFireWallEnabled();
  if (windowsFirewall == 1) return 1;
  const int32_t securityCenter = CheckFirewallBySC();
  if (securityCenter == 1) return 1;
  const int32_t securityCenter2 = CheckFirewallBySC2();
  if (securityCenter2 == 1) return 1;
  return windowsFirewall == 0 || securityCenter == 0 || securityCenter2 == 0 ? 0 : -1;
}

void CQenQuery::SetDetectUpToDateOnly(bool upToDateOnly) {
  QEN_LOG(kLogDetail, u"Detect Up To Date Only : %s\n", upToDateOnly ? u"Yes" : u"No");
  detectUpToDateOnly = upToDateOnly ? 1 : 0;
}

bool CQenQuery::RefreshAntiVirusProduct(const CKeywordMatcher& keywords) {
  installedResult = activeResult = upToDateResult = -1;
  products.clear();
  const Read securityCenter = RefreshAntiVirusProductBySC(&products);
  const Read securityCenter2 = RefreshAntiVirusProductBySC2(&products);
  const auto ran = [](Read read) { return read == Read::kPartly || read == Read::kWhole; };
  if (!ran(securityCenter) && !ran(securityCenter2)) {
    QEN_LOG(kLogError, u"Can't Get Av info!\n");
    return false;
  }
  installedResult = activeResult = upToDateResult = 0;
  FilterAntiVirusProduct();
  for (const AvProduct& entry : products) MatchAntiVirusProduct(entry, keywords);
  // A namespace that failed might have held what raises a result: its no is not known.
  const auto failed = [](Read read, bool unreachable) {
    return read == Read::kFailed || read == Read::kPartly ||
           (read == Read::kNotOpen && unreachable);
  };
  if (failed(securityCenter, securityCenterUnreachable) ||
      failed(securityCenter2, securityCenter2Unreachable)) {
    for (int32_t* result : {&installedResult, &activeResult, &upToDateResult})
      if (*result == 0) *result = -1;
  }
  return true;
}

CQenQuery::Read CQenQuery::RefreshAntiVirusProductBySC(std::vector<AvProduct>* list) {
  FollowCaller();
  if (!m_pWbemSecurityCenter) {
    QEN_LOG(kLogDetail, u"m_pWbemSecurityCenter not opened!\n");
    return Read::kNotOpen;
  }
  const Enumerated read = ForEachObject(
      m_pWbemSecurityCenter.get(), kAntiVirusQuery,
      [&](platform::WbemClassObject* object) {
        AvProduct entry;
        bool upToDate = false;
        bool active = false;
        if (int32_t got = ReadText(object, u"DisplayName", &entry.name); Failed(got)) {
          QEN_LOG(kLogError,
                  u"pWbemClsObj->Get(L\"DisplayName\", 0, &vtProp, 0, 0) failed!errno:%p\n", got);
          return false;
        }
        if (int32_t got = ReadFlag(object, u"ProductUptoDate", &upToDate); Failed(got)) {
          QEN_LOG(kLogError,
                  u"pWbemClsObj->Get(L\"ProductUptoDate\", 0, &vtProp, 0, 0) failed!errno:%p\n",
                  got);
          return false;
        }
        if (int32_t got = ReadFlag(object, u"OnAccessScanningEnabled", &active); Failed(got)) {
          QEN_LOG(kLogError,
                  u"pWbemClsObj->Get(L\"OnAccessScanningEnabled\", 0, &vtProp, 0, 0) "
                  u"failed!errno:%p\n",
                  got);
          return false;
        }
        entry.UpToDate = upToDate ? 1 : 0;
        entry.Active = active ? 1 : 0;
        entry.source = kSourceSecurityCenter;
        list->push_back(std::move(entry));
        return true;
      },
      [](int32_t failed) {
        QEN_LOG(kLogError,
                u"pEnumerator->Next( WBEM_INFINITE, 1, &pWbemClsObj, &ulRet ) failed!errno:%p\n",
                failed);
      });
  if (Failed(read.hr)) {
    QEN_LOG(kLogError,
            u"m_pWbemSecurityCenter->ExecQuery( CComBSTR(TEXT(\"WQL\")), CComBSTR(TEXT(\"SELECT * "
            u"FROM AntiVirusProduct\")), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, "
            u"NULL, &pEnumerator ) failed!errno:%p\n",
            read.hr);
    return Read::kFailed;
  }
  // A query that fails from its first Next, as Windows reports most, read nothing.
  if (read.fetched == 0 && !read.whole) return Read::kFailed;
  return read.whole ? Read::kWhole : Read::kPartly;
}

CQenQuery::Read CQenQuery::RefreshAntiVirusProductBySC2(std::vector<AvProduct>* list) {
  FollowCaller();
  if (!m_pWbemSecurityCenter2) {
    QEN_LOG(kLogDetail, u"m_pWbemSecurityCenter2 not opened!\n");
    return Read::kNotOpen;
  }
  const Enumerated read = ForEachObject(
      m_pWbemSecurityCenter2.get(), kAntiVirusQuery,
      [&](platform::WbemClassObject* object) {
        AvProduct entry;
        int32_t state = 0;
        if (int32_t got = ReadText(object, u"DisplayName", &entry.name); Failed(got)) {
          QEN_LOG(kLogError,
                  u"pWbemClsObj->Get(L\"DisplayName\", 0, &vtProp, 0, 0) failed!errno:%p\n", got);
          return false;
        }
        if (int32_t got = ReadInteger(object, u"ProductState", &state); Failed(got)) {
          QEN_LOG(kLogError,
                  u"pWbemClsObj->Get(L\"ProductState\", 0, &vtProp, 0, 0) failed!errno:%p\n", got);
          return false;
        }
        entry.Active = (state & kProductStateActive) != 0 ? 1 : 0;
        entry.UpToDate = (state & kProductStateOutOfDate) == 0 ? 1 : 0;
        entry.source = kSourceSecurityCenter2;
        list->push_back(std::move(entry));
        return true;
      },
      [](int32_t failed) {
        QEN_LOG(kLogError,
                u"pEnumerator->Next( WBEM_INFINITE, 1, &pWbemClsObj, &ulRet ) failed!errno:%p\n",
                failed);
      });
  if (Failed(read.hr)) {
    QEN_LOG(kLogError,
            u"m_pWbemSecurityCenter2->ExecQuery( CComBSTR(TEXT(\"WQL\")), CComBSTR(TEXT(\"SELECT "
            u"* FROM AntiVirusProduct\")), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, "
            u"NULL, &pEnumerator ) failed!errno:%p\n",
            read.hr);
    return Read::kFailed;
  }
  // A query that fails from its first Next, as Windows reports most, read nothing.
  if (read.fetched == 0 && !read.whole) return Read::kFailed;
  return read.whole ? Read::kWhole : Read::kPartly;
}

void CQenQuery::FilterAntiVirusProduct() {
  // The entry that stays for each name: the first of the highest source.
  std::map<std::u16string_view, size_t> kept;
  for (size_t i = 0; i < products.size(); ++i) {
    auto [at, added] = kept.try_emplace(products[i].name, i);
    if (!added && products[i].source > products[at->second].source) at->second = i;
  }
  std::vector<AvProduct> filtered;
  for (size_t i = 0; i < products.size(); ++i) {
    const AvProduct& entry = products[i];
    const AvProduct& keeper = products[kept.find(entry.name)->second];
    if (&keeper != &entry) {
      QEN_LOG(kLogDetail,
              u"AV:%s UpToDate:%u Active:%u from SC%u is replaced by AV:%s UpToDate:%u Active:%u "
              u"from SC%u\n",
              entry.name, entry.UpToDate, entry.Active, entry.source, keeper.name, keeper.UpToDate,
              keeper.Active, keeper.source);
    } else {
      QEN_LOG(kLogDetail, u"Add AV:%s UpToDate:%u Active:%u\n", entry.name, entry.UpToDate,
              entry.Active);
      filtered.push_back(entry);
    }
  }
  products = std::move(filtered);
}

bool CQenQuery::IsLegal(const AvProduct& entry, const CKeywordMatcher& keywords) {
  return !entry.name.empty() && (keywords.Empty() || keywords.Matches(entry.name));
}

void CQenQuery::MatchAntiVirusProduct(const AvProduct& entry, const CKeywordMatcher& keywords) {
  if (!IsLegal(entry, keywords)) return;
  installedResult = 1;
  if (entry.Active == 1) activeResult = 1;
  if (entry.UpToDate == 1 && (entry.Active == 1 || detectUpToDateOnly)) upToDateResult = 1;
}

std::u16string CQenQuery::GetAntiVirusProductNames() const {
  std::u16string names;
  for (const AvProduct& entry : products) {
    names += entry.name;
    names += u'\n';
  }
  return names;
}
