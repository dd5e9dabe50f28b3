// The module's window onto Windows Security Center and the Windows Firewall: the WMI
// connections to root\SecurityCenter (required) and root\SecurityCenter2 (used when it exists),
// the firewall verdict of three sources, and the antivirus inventory judged against the legal
// products' keywords. Answers are -1 (the query failed), 0 (no) or 1 (yes).
//
// Used by the test cycle on its own thread, with COM initialised there, without a lock:
//   if (!query.IsOpened() && query.Open() != 0) ...;   // "Open QenQuery Failed!"
//   query.SetDetectUpToDateOnly(...);
//   query.RefreshAntiVirusProduct(legalKeywords);      // a CKeywordMatcher built per rule load
//   query.IsAntiVirusWareInstalled(); ... query.CheckFirewall();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ComPtr.h"
#include "platform/Wmi.h"
#include "query/KeywordMatcher.h"

// One product of the inventory.
struct AvProduct {
  std::u16string name;  // as Security Center reports it; may be empty
  uint32_t UpToDate = 0;
  uint32_t Active = 0;  // real-time (on-access) protection on
  uint32_t source = 0;  // CQenQuery::kSourceSecurityCenter or kSourceSecurityCenter2
};

class CQenQuery {
 public:
  static constexpr uint32_t kSourceSecurityCenter = 1;
  static constexpr uint32_t kSourceSecurityCenter2 = 2;
  // Bits of ProductState in root\SecurityCenter2.
  static constexpr int32_t kProductStateActive = 0x1000;
  static constexpr int32_t kProductStateOutOfDate = 0x10;

  CQenQuery();
  CQenQuery(const CQenQuery&) = delete;
  CQenQuery& operator=(const CQenQuery&) = delete;
  // Drops the connections (DropConnections): forgets them without releasing.
  virtual ~CQenQuery();

  // Connects both namespaces: S_OK when root\SecurityCenter is connected (also when it was
  // already), whatever became of root\SecurityCenter2; otherwise the failing HRESULT. A BSTR
  // that cannot be allocated throws std::bad_alloc.
  virtual int32_t Open();
  // Releases and forgets both connections.
  void Disconnect();
  // Forgets both connections without releasing them: for the module's exit and unload, where
  // a release may call into an apartment that is not the caller's, or under the loader lock.
  void DropConnections();
  bool IsOpened() const { return static_cast<bool>(m_pWbemSecurityCenter); }

  // The firewall of the current profile through the Windows Firewall interface.
  int32_t IsWindowsFireWallEnabled();
  // Whether any FirewallProduct of the namespace is enabled.
  int32_t CheckFirewallBySC();
  int32_t CheckFirewallBySC2();
  // The three sources in order, stopping at the first yes; -1 only when all three failed.
  int32_t CheckFirewall();

  // Whether an up-to-date product counts when its real-time protection is off.
  void SetDetectUpToDateOnly(bool upToDateOnly);
  // Rebuilds the inventory from both namespaces and judges it: false, with the three results
  // -1 and no products, when neither namespace could be queried.
  bool RefreshAntiVirusProduct(const CKeywordMatcher& keywords);
  // Append the products of one namespace; false when it is not open or its query failed.
  bool RefreshAntiVirusProductBySC(std::vector<AvProduct>* list);
  bool RefreshAntiVirusProductBySC2(std::vector<AvProduct>* list);
  // Keeps one entry of each name, one from the highest source.
  virtual void FilterAntiVirusProduct();
  // Raises the three results by the entry when it counts as legal.
  void MatchAntiVirusProduct(const AvProduct& entry, const CKeywordMatcher& keywords);
  // Whether an entry counts as a legal product: a non-empty name, and any name when there
  // are no keywords.
  static bool IsLegal(const AvProduct& entry, const CKeywordMatcher& keywords);

  int32_t IsAntiVirusWareInstalled() const { return installedResult; }
  int32_t IsAntiVirusWareActive() const { return activeResult; }
  int32_t IsAntiVirusUpToDate() const { return upToDateResult; }
  // Every entry's name followed by "\n", in list order; matched or not.
  std::u16string GetAntiVirusProductNames() const;
  const std::vector<AvProduct>& Products() const { return products; }

 protected:
  platform::ComPtr<platform::WbemServices> m_pWbemSecurityCenter;
  platform::ComPtr<platform::WbemServices> m_pWbemSecurityCenter2;
  std::vector<AvProduct> products;
  uint32_t detectUpToDateOnly = 0;
  int32_t activeResult = -1;
  int32_t upToDateResult = -1;
  int32_t installedResult = -1;
};
