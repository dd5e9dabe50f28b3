#include "query/QENQuery.h"

#include <algorithm>
#include <map>
#include <new>
#include <span>
#include <utility>
#include <variant>

#include "common/log/CorvaleLog.h"
#include "platform/Automation.h"
#include "platform/Com.h"
#include "platform/Firewall.h"
#include "platform/Thread.h"

using corvalelib::kLogDetail;
using corvalelib::kLogError;
using corvalelib::kLogInfo;
using corvalelib::LogIfFailed;
using platform::ComPtr;
using platform::Failed;

namespace {

constexpr char16_t kSecurityCenter[] = u"root\\SecurityCenter";
constexpr char16_t kSecurityCenter2[] = u"root\\SecurityCenter2";
constexpr char16_t kAntiVirusQuery[] = u"SELECT * FROM AntiVirusProduct";
constexpr char16_t kFirewallQuery[] = u"SELECT * FROM FirewallProduct";
constexpr char16_t kWindowsFirewall[] = u"Windows Firewall";

// A BSTR argument; a string that cannot be allocated ends the operation, as CComBSTR's does.
platform::UniqueBstr MakeBstr(const char16_t* text) {
  platform::UniqueBstr bstr(platform::SysAllocString(text));
  if (!bstr) throw std::bad_alloc();
  return bstr;
}

// What an object of AntiVirusProduct or FirewallProduct says, as far as an operation reads it.
struct ProductFields {
  std::u16string name;
  bool upToDate = false;  // ProductUptoDate
  bool enabled = false;   // OnAccessScanningEnabled, enabled
  int32_t state = 0;      // ProductState
};

// A property an operation reads, by its name, into a field. A property of another type than the
// field's reads as the value that claims the least: no name, not set; an integer that is not
// one cannot be read at all.
struct Property {
  const char16_t* name;
  std::variant<std::u16string ProductFields::*, bool ProductFields::*, int32_t ProductFields::*>
      field;
};

// One operation's query: the connection's name as its lines show it, the WQL, and the
// properties each object must give, in the order they are read.
struct Operation {
  const char16_t* connection;
  const char16_t* query;
  std::span<const Property> properties;
  const char16_t* nameSpace;
  QueryObserver* observer;
};

void Tell(QueryObserver* observer, std::u16string_view source, std::u16string_view call,
          platform::HResult hr) {
  if (observer) observer->OnCall(source, call, hr.Value());
}

// What an object gave, for the observer: the properties the operation read, up to the first
// that failed.
ObservedProduct Observed(const ProductFields& fields, std::span<const Property> properties,
                         size_t read, bool whole) {
  ObservedProduct observed;
  observed.name = fields.name;
  observed.whole = whole;
  for (size_t i = 0; i < read && i < properties.size(); ++i) {
    const auto& field = properties[i].field;
    if (const auto* flag = std::get_if<bool ProductFields::*>(&field)) {
      const bool isUpToDate = *flag == &ProductFields::upToDate;
      (isUpToDate ? observed.hasUpToDate : observed.hasEnabled) = true;
      (isUpToDate ? observed.upToDate : observed.enabled) = fields.**flag;
    } else if (std::holds_alternative<int32_t ProductFields::*>(field)) {
      observed.hasState = true;
      observed.state = fields.state;
    }
  }
  return observed;
}

platform::HResult ReadProperty(platform::WbemClassObject* object, const Property& property,
                               ProductFields* fields) {
  platform::UniqueVariant value;
  const platform::HResult hr{platform::Get(object, property.name, value.put())};
  if (hr.Failed()) return hr;
  if (auto* text = std::get_if<std::u16string ProductFields::*>(&property.field)) {
    (fields->**text)
        .assign(value->vt == platform::kVtBstr ? platform::BstrText(value->bstrVal)
                                               : std::u16string_view());
  } else if (auto* flag = std::get_if<bool ProductFields::*>(&property.field)) {
    fields->** flag = value->vt == platform::kVtBool && value->boolVal == platform::kVariantTrue;
  } else {
    if (value->vt != platform::kVtI4 && value->vt != platform::kVtUi4)
      return platform::HResult(platform::kWbemETypeMismatch);
    fields->*std::get<int32_t ProductFields::*>(property.field) = value->lVal;
  }
  return hr;
}

// What a query gave: its HRESULT (the objects were visited when it succeeded), whether every
// object was fetched and read, and how many were fetched.
struct Enumerated {
  platform::HResult hr;
  bool whole;
  uint32_t fetched;
};

// Runs the operation's query and hands the fields of each object whose properties were all read
// to onObject, in enumeration order, one object fetched at a time. A failing fetch ends the
// enumeration. Every failure is logged at the operation's site.
template <class OnObject>
Enumerated ForEachProduct(const corvalelib::LogSite& site, platform::WbemServices* services,
                          const Operation& operation, OnObject onObject) {
  ComPtr<platform::WbemEnumerator> enumerator;
  const platform::HResult hr{platform::ExecQuery(
      services, MakeBstr(u"WQL").get(), MakeBstr(operation.query).get(),
      platform::kWbemFlagForwardOnly | platform::kWbemFlagReturnImmediately, enumerator.put())};
  if (operation.observer)
    Tell(operation.observer, operation.nameSpace,
         std::u16string(u"ExecQuery(") + operation.query + u")", hr);
  if (hr.Failed()) {
    QEN_LOG_AT(site, kLogError,
               u"%s->ExecQuery( CComBSTR(TEXT(\"WQL\")), CComBSTR(TEXT(\"%s\")), "
               u"WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, NULL, &pEnumerator ) "
               u"failed!errno:%p\n",
               operation.connection, operation.query, hr.Value());
    return {hr, false, 0};
  }
  bool whole = true;
  uint32_t fetched = 0;
  for (;;) {
    ComPtr<platform::WbemClassObject> object;
    uint32_t returned = 0;
    const platform::HResult next{
        platform::Next(enumerator.get(), platform::kWbemInfinite, object.put(), &returned)};
    Tell(operation.observer, operation.nameSpace,
         returned == 0 || !object ? u"Next: the end" : u"Next: an object", next);
    if (LogIfFailed(site, next, u"pEnumerator->Next( WBEM_INFINITE, 1, &pWbemClsObj, &ulRet )")
            .Failed())
      return {hr, false, fetched};
    if (returned == 0 || !object) break;
    ++fetched;
    ProductFields fields;
    size_t properties = 0;
    const bool read = std::all_of(
        operation.properties.begin(), operation.properties.end(), [&](const Property& property) {
          const platform::HResult got = ReadProperty(object.get(), property, &fields);
          if (got.Failed()) {
            QEN_LOG_AT(site, kLogError,
                       u"pWbemClsObj->Get(L\"%s\", 0, &vtProp, 0, 0) failed!errno:%p\n",
                       property.name, got.Value());
            if (operation.observer)
              Tell(operation.observer, operation.nameSpace,
                   std::u16string(u"Get(") + property.name + u")", got);
          } else {
            ++properties;
          }
          return got.Succeeded();
        });
    if (operation.observer)
      operation.observer->OnProduct(operation.nameSpace, operation.query,
                                    Observed(fields, operation.properties, properties, read));
    if (read)
      onObject(fields);
    else
      whole = false;
  }
  return {hr, whole, fetched};
}

constexpr Property kFirewallBySC[] = {{u"displayName", &ProductFields::name},
                                      {u"enabled", &ProductFields::enabled}};
constexpr Property kFirewallBySC2[] = {{u"displayName", &ProductFields::name},
                                       {u"ProductState", &ProductFields::state}};
constexpr Property kAntiVirusBySC[] = {{u"DisplayName", &ProductFields::name},
                                       {u"ProductUptoDate", &ProductFields::upToDate},
                                       {u"OnAccessScanningEnabled", &ProductFields::enabled}};
constexpr Property kAntiVirusBySC2[] = {{u"DisplayName", &ProductFields::name},
                                        {u"ProductState", &ProductFields::state}};

// The inventory's reading of a namespace's enumeration.
CQenQuery::Read InventoryRead(const Enumerated& read) {
  if (read.hr.Failed()) return CQenQuery::Read::kFailed;
  // A query that fails from its first Next, as Windows reports most, read nothing.
  if (read.fetched == 0 && !read.whole) return CQenQuery::Read::kFailed;
  return read.whole ? CQenQuery::Read::kWhole : CQenQuery::Read::kPartly;
}

// A firewall source's answer: only a yes survives a failed read, as a product not read might
// have been the enabled one.
CQenQuery::Answer FirewallAnswer(const Enumerated& read, bool enabledFound) {
  using Answer = CQenQuery::Answer;
  if (read.hr.Failed()) return Answer::kFailed;
  return enabledFound ? Answer::kYes : read.whole ? Answer::kNo : Answer::kFailed;
}

}  // namespace

QueryObserver::~QueryObserver() = default;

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
  const corvalelib::LogSite site = CVL_LOG_SITE();
  const platform::HResult created =
      LogIfFailed(site, platform::HResult(platform::CreateWbemLocator(locator.put())),
                  u"pWbemLocator.CoCreateInstance(CLSID_WbemLocator)");
  Tell(observer, u"WMI", u"CoCreateInstance(CLSID_WbemLocator)", created);
  if (created.Failed()) return created.Value();
  // Each namespace is tried: a Windows may lack either, and each source answers from its own.
  // One that could not be connected for another reason than its absence is unreachable.
  const auto connect = [&](const char16_t* nameSpace, ComPtr<platform::WbemServices>* into,
                           bool* unreachable, const char16_t* call) {
    const platform::HResult hr =
        LogIfFailed(site,
                    platform::HResult(platform::ConnectServer(
                        locator.get(), MakeBstr(nameSpace).get(), into->put())),
                    call);
    Tell(observer, nameSpace, u"ConnectServer", hr);
    if (hr.Failed()) *unreachable = hr != platform::HResult(platform::kWbemEInvalidNamespace);
    return hr;
  };
  const platform::HResult connected =
      connect(kSecurityCenter, &m_pWbemSecurityCenter, &securityCenterUnreachable,
              u"pWbemLocator->ConnectServer( CComBSTR(TEXT(WBEM_NAMESPACE_SECURITYCENTER)), "
              u"NULL, NULL, 0, NULL, 0, 0, &m_pWbemSecurityCenter )");
  connect(kSecurityCenter2, &m_pWbemSecurityCenter2, &securityCenter2Unreachable,
          u"pWbemLocator->ConnectServer( CComBSTR(TEXT(WBEM_NAMESPACE_SECURITYCENTER2)), NULL, "
          u"NULL, 0, NULL, 0, 0, &m_pWbemSecurityCenter2 )");
  // A Windows without the namespace is expected; any other failure is worth a word.
  if (securityCenter2Unreachable && m_pWbemSecurityCenter)
    QEN_LOG(kLogDetail, u"Open %s failed!Just use %s to detect!\n", kSecurityCenter2,
            kSecurityCenter);
  if (!m_pWbemSecurityCenter && !m_pWbemSecurityCenter2) {
    securityCenterUnreachable = securityCenter2Unreachable = false;
    return connected.Value();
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

CQenQuery::Answer CQenQuery::IsWindowsFireWallEnabled() {
  ComPtr<platform::NetFwMgr> manager;
  ComPtr<platform::NetFwPolicy> policy;
  ComPtr<platform::NetFwProfile> profile;
  int16_t enabled = platform::kVariantFalse;
  const corvalelib::LogSite site = CVL_LOG_SITE();
  // Each step only when the one before it succeeded; the first failure is logged and answered.
  const auto step = [&](int32_t result, const char16_t* call) {
    const platform::HResult hr = LogIfFailed(site, platform::HResult(result), call);
    Tell(observer, kWindowsFirewall, call, hr);
    return hr;
  };
  platform::HResult hr =
      step(platform::CreateNetFwMgr(manager.put()), u"pNetFwMgr.CoCreateInstance(CLSID_NetFwMgr)");
  if (hr.Succeeded())
    hr = step(platform::GetLocalPolicy(manager.get(), policy.put()),
              u"pNetFwMgr->get_LocalPolicy(&pNetFwPolicy)");
  if (hr.Succeeded())
    hr = step(platform::GetCurrentProfile(policy.get(), profile.put()),
              u"pNetFwPolicy->get_CurrentProfile(&pNetFwProfile)");
  if (hr.Succeeded())
    hr = step(platform::GetFirewallEnabled(profile.get(), &enabled),
              u"pNetFwProfile->get_FirewallEnabled(&vbEnabled)");
  if (Failed(hr)) {
    QEN_LOG(kLogDetail, u"Windows FireWall Detect failed!\n");
    return Answer::kFailed;
  }
  // Any value but VARIANT_FALSE is logged as enabled, so it also counts as enabled: the line
  // and the answer never disagree.
  if (observer) observer->OnFirewallEnabled(enabled);
  const bool on = enabled != platform::kVariantFalse;
  QEN_LOG(kLogDetail, u"Windows FireWall:%s\n", on ? u"Enabled!" : u"Disabled!");
  return on ? Answer::kYes : Answer::kNo;
}

CQenQuery::Answer CQenQuery::CheckFirewallBySC() {
  FollowCaller();
  if (!m_pWbemSecurityCenter) {
    QEN_LOG(kLogDetail, u"m_pWbemSecurityCenter Not Opened!\n");
    return Answer::kFailed;
  }
  bool found = false;
  const Enumerated read = ForEachProduct(
      CVL_LOG_SITE(), m_pWbemSecurityCenter.get(),
      {u"m_pWbemSecurityCenter", kFirewallQuery, kFirewallBySC, kSecurityCenter, observer},
      [&](const ProductFields& f) {
        QEN_LOG(kLogDetail, u"Detect FireWall %s Enable:%s\n", f.name, f.enabled ? u"Yes" : u"No");
        found = found || f.enabled;
      });
  return FirewallAnswer(read, found);
}

CQenQuery::Answer CQenQuery::CheckFirewallBySC2() {
  FollowCaller();
  if (!m_pWbemSecurityCenter2) {
    QEN_LOG(kLogDetail, u"m_pWbemSecurityCenter2 Not Opened!\n");
    return Answer::kFailed;
  }
  bool found = false;
  const Enumerated read = ForEachProduct(
      CVL_LOG_SITE(), m_pWbemSecurityCenter2.get(),
      {u"m_pWbemSecurityCenter2", kFirewallQuery, kFirewallBySC2, kSecurityCenter2, observer},
      [&](const ProductFields& f) {
        const bool enabled = (f.state & kProductStateActive) != 0;
        QEN_LOG(kLogDetail, u"Detect FireWall %s Enable:%s\n", f.name, enabled ? u"Yes" : u"No");
        found = found || enabled;
      });
  return FirewallAnswer(read, found);
}

CQenQuery::Answer CQenQuery::CheckFirewall() {
  const Answer windowsFirewall = IsWindowsFireWallEnabled();
  if (windowsFirewall == Answer::kYes) return Answer::kYes;
  const Answer securityCenter = CheckFirewallBySC();
  if (securityCenter == Answer::kYes) return Answer::kYes;
  const Answer securityCenter2 = CheckFirewallBySC2();
  if (securityCenter2 == Answer::kYes) return Answer::kYes;
  return windowsFirewall == Answer::kNo || securityCenter == Answer::kNo ||
                 securityCenter2 == Answer::kNo
             ? Answer::kNo
             : Answer::kFailed;
}

void CQenQuery::SetDetectUpToDateOnly(bool upToDateOnly) {
  QEN_LOG(kLogDetail, u"Detect Up To Date Only : %s\n", upToDateOnly ? u"Yes" : u"No");
  detectUpToDateOnly = upToDateOnly ? 1 : 0;
}

bool CQenQuery::RefreshAntiVirusProduct(const CKeywordMatcher& keywords) {
  installedResult = activeResult = upToDateResult = Answer::kFailed;
  products.clear();
  const Read securityCenter = RefreshAntiVirusProductBySC(&products);
  const Read securityCenter2 = RefreshAntiVirusProductBySC2(&products);
  const auto ran = [](Read read) { return read == Read::kPartly || read == Read::kWhole; };
  if (!ran(securityCenter) && !ran(securityCenter2)) {
    QEN_LOG(kLogError, u"Can't Get Av info!\n");
    return false;
  }
  installedResult = activeResult = upToDateResult = Answer::kNo;
  FilterAntiVirusProduct();
  for (const AvProduct& entry : products) MatchAntiVirusProduct(entry, keywords);
  // A namespace that failed might have held what raises a result: its no is not known.
  const auto failed = [](Read read, bool unreachable) {
    return read == Read::kFailed || read == Read::kPartly ||
           (read == Read::kNotOpen && unreachable);
  };
  if (failed(securityCenter, securityCenterUnreachable) ||
      failed(securityCenter2, securityCenter2Unreachable)) {
    for (Answer* result : {&installedResult, &activeResult, &upToDateResult})
      if (*result == Answer::kNo) *result = Answer::kFailed;
  }
  return true;
}

CQenQuery::Read CQenQuery::RefreshAntiVirusProductBySC(std::vector<AvProduct>* list) {
  FollowCaller();
  if (!m_pWbemSecurityCenter) {
    QEN_LOG(kLogDetail, u"m_pWbemSecurityCenter not opened!\n");
    return Read::kNotOpen;
  }
  return InventoryRead(ForEachProduct(
      CVL_LOG_SITE(), m_pWbemSecurityCenter.get(),
      {u"m_pWbemSecurityCenter", kAntiVirusQuery, kAntiVirusBySC, kSecurityCenter, observer},
      [&](const ProductFields& f) {
        list->push_back(
            AvProduct{f.name, f.upToDate ? 1u : 0u, f.enabled ? 1u : 0u, kSourceSecurityCenter});
      }));
}

CQenQuery::Read CQenQuery::RefreshAntiVirusProductBySC2(std::vector<AvProduct>* list) {
  FollowCaller();
  if (!m_pWbemSecurityCenter2) {
    QEN_LOG(kLogDetail, u"m_pWbemSecurityCenter2 not opened!\n");
    return Read::kNotOpen;
  }
  return InventoryRead(ForEachProduct(
      CVL_LOG_SITE(), m_pWbemSecurityCenter2.get(),
      {u"m_pWbemSecurityCenter2", kAntiVirusQuery, kAntiVirusBySC2, kSecurityCenter2, observer},
      [&](const ProductFields& f) {
        list->push_back(AvProduct{f.name, (f.state & kProductStateOutOfDate) == 0 ? 1u : 0u,
                                  (f.state & kProductStateActive) != 0 ? 1u : 0u,
                                  kSourceSecurityCenter2});
      }));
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
  installedResult = Answer::kYes;
  if (entry.Active == 1) activeResult = Answer::kYes;
  if (entry.UpToDate == 1 && (entry.Active == 1 || detectUpToDateOnly))
    upToDateResult = Answer::kYes;
}

std::u16string CQenQuery::GetAntiVirusProductNames() const {
  std::u16string names;
  for (const AvProduct& entry : products) {
    names += entry.name;
    names += u'\n';
  }
  return names;
}
