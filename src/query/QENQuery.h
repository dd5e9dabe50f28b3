// The module's window onto Windows Security Center and the Windows Firewall: the WMI
// connections to root\SecurityCenter and root\SecurityCenter2 (each used when it connects), the
// firewall verdict of three sources, and the antivirus inventory judged against the legal
// products' keywords. Answers are CQenQuery::Answer: kFailed (-1, the query failed), kNo, kYes.
//
// Used by the test cycle, with COM initialised on its thread, without a lock:
//   if (!query.IsOpened() && query.Open() != 0) ...;   // "Open QenQuery Failed!"
//   query.SetDetectUpToDateOnly(...);
//   query.RefreshAntiVirusProduct(legalKeywords);      // a CKeywordMatcher built per rule load
//   query.IsAntiVirusWareInstalled(); ... query.CheckFirewall();
//
// A failed read is never a "no". The queries return at once, so Windows reports a query that
// fails (a class the namespace lacks, access denied, a provider that does not load) from the
// first Next. A firewall source whose enumeration or a property read failed answers 1 when a
// product it did read is enabled, else -1, as when its query fails. The inventory:
//   - A namespace counts as read when its query ran and its first Next gave an object or the
//     end; its products are used also when a later Next or a property read failed, because
//     what was read is there.
//   - A namespace fails when it is open but its query, its enumeration or a property read
//     failed, or when it could not be connected for any reason but its absence. Then each
//     result that the products read leave at 0 is -1 instead: what was not read might have
//     raised it. A 1 stands: installed once a legal product was read, active and up to date
//     as the products read raise them (a legal active up-to-date product decides all three).
//   - A namespace the machine does not have (WBEM_E_INVALID_NAMESPACE) takes no part.
//   - When no namespace was read the refresh fails: false, every result -1, no products.
//
// Connections are proxies of the apartment of the thread that made them, and the host may run
// cycles on any thread. The query keeps the connections of each thread that opened them and
// uses only the calling thread's: on a thread without its own it is not opened, and Open
// connects anew. Another thread's connections are neither called nor released here; they are
// used again when their thread comes back, released by that thread after a Disconnect, and
// forgotten with the rest at the module's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ComPtr.h"
#include "platform/Wmi.h"
#include "query/KeywordMatcher.h"
#include "query/QueryObserver.h"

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

  // What a question about the machine got: the values are those the host tools print.
  enum class Answer : int32_t { kFailed = -1, kNo = 0, kYes = 1 };

  CQenQuery();
  CQenQuery(const CQenQuery&) = delete;
  CQenQuery& operator=(const CQenQuery&) = delete;
  // Drops the connections (DropConnections): forgets them without releasing.
  virtual ~CQenQuery();

  // Connects both namespaces on the calling thread: S_OK when either is connected (also when
  // the thread's were already); otherwise root\SecurityCenter's failing HRESULT. A BSTR that
  // cannot be allocated throws std::bad_alloc.
  virtual int32_t Open();
  // Releases and forgets the calling thread's connections; those of other threads are
  // released by their threads, which connect anew.
  void Disconnect();
  // Forgets every connection without releasing it: for the module's exit and unload, where a
  // release may call into an apartment that is not the caller's, or under the loader lock.
  void DropConnections();
  // Forgets, without releasing, the connections kept under the calling thread's id: for a
  // thread whose CoInitialize made a new apartment, where they can only be those of an ended
  // apartment (its CoUninitialize, or an ended thread whose id the caller was given).
  void ForgetThreadConnections();
  // Whether the calling thread has a connection.
  bool IsOpened() const;
  // Tells the observer every step from now on; null: none.
  void Observe(QueryObserver* queryObserver) { observer = queryObserver; }

  // The firewall of the current profile through the Windows Firewall interface.
  Answer IsWindowsFireWallEnabled();
  // Whether any FirewallProduct of the namespace is enabled.
  Answer CheckFirewallBySC();
  Answer CheckFirewallBySC2();
  // The three sources in order, stopping at the first yes; -1 only when all three failed.
  Answer CheckFirewall();

  // Whether an up-to-date product counts when its real-time protection is off.
  void SetDetectUpToDateOnly(bool upToDateOnly);
  // Rebuilds the inventory from both namespaces and judges it, by the rule above: false, with
  // the three results -1 and no products, when no namespace could be queried.
  bool RefreshAntiVirusProduct(const CKeywordMatcher& keywords);
  // What reading a namespace's products gave.
  enum class Read {
    kNotOpen,  // no connection
    kFailed,   // the query or its first Next failed: nothing read
    kPartly,   // a later Next or a property read failed
    kWhole,
  };
  // Append the products of one namespace.
  Read RefreshAntiVirusProductBySC(std::vector<AvProduct>* list);
  Read RefreshAntiVirusProductBySC2(std::vector<AvProduct>* list);
  // Keeps one entry of each name, one from the highest source.
  virtual void FilterAntiVirusProduct();
  // Raises the three results by the entry when it counts as legal.
  void MatchAntiVirusProduct(const AvProduct& entry, const CKeywordMatcher& keywords);
  // Whether an entry counts as a legal product: a non-empty name, and any name when there
  // are no keywords.
  static bool IsLegal(const AvProduct& entry, const CKeywordMatcher& keywords);

  Answer IsAntiVirusWareInstalled() const { return installedResult; }
  Answer IsAntiVirusWareActive() const { return activeResult; }
  Answer IsAntiVirusUpToDate() const { return upToDateResult; }
  // Every entry's name followed by "\n", in list order; matched or not.
  std::u16string GetAntiVirusProductNames() const;
  const std::vector<AvProduct>& Products() const { return products; }

 protected:
  // The calling thread's connections, made by Open on openedThread (0: none yet). A namespace
  // that is "unreachable" could not be connected for another reason than its absence.
  platform::ComPtr<platform::WbemServices> m_pWbemSecurityCenter;
  platform::ComPtr<platform::WbemServices> m_pWbemSecurityCenter2;
  bool securityCenterUnreachable = false;
  bool securityCenter2Unreachable = false;
  uint32_t openedThread = 0;
  QueryObserver* observer = nullptr;
  std::vector<AvProduct> products;
  uint32_t detectUpToDateOnly = 0;
  Answer activeResult = Answer::kFailed;
  Answer upToDateResult = Answer::kFailed;
  Answer installedResult = Answer::kFailed;

 private:
  // Connections of a thread other than the caller's, kept for it.
  struct ThreadConnections {
    uint32_t thread = 0;
    platform::ComPtr<platform::WbemServices> securityCenter;
    platform::ComPtr<platform::WbemServices> securityCenter2;
    bool securityCenterUnreachable = false;
    bool securityCenter2Unreachable = false;
    bool stale = false;  // a Disconnect came since: its thread releases them and connects anew
  };
  // Makes the calling thread's connections the current ones, parking those of another thread.
  void FollowCaller();
  std::vector<ThreadConnections> otherThreads;
};
