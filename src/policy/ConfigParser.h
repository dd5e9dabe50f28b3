// The policy record: which checks the detection engine runs, which antivirus products are
// legal, what the user is shown, how a violation is enforced and which services are repaired.
//
// One rule load fills it in this order:
//   policy.ClearMainPolicy();
//   policy.ClearSupportedAvList();
//   policy.ParseSupportedAVListFile(avListPath, false);     // each list as the host orders
//   policy.ParseSupportedAVListFile(customListPath, true);  // them
//   policy.ParseFile(mainPath, latentPath);                 // latentPath may be null
//   policy.GenerateSupportedAvKeywordSet();
// An operation that fails returns false and, where it has a reason, leaves it as the thread's
// last-error value. The record has no lock: loading and the test cycle never overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/NarrowString.h"

class CPolicyIniFile;
class PolicyFileObserver;

// A list's keywords of ASCII alone as the file's bytes, while they wait to be made wide: in
// blocks of a megabyte, which the heap maps on their own, so that freeing them gives the memory
// back rather than leaving holes among the products.
class PendingKeywordBytes {
 public:
  PendingKeywordBytes() = default;
  PendingKeywordBytes(const PendingKeywordBytes&) = delete;
  PendingKeywordBytes& operator=(const PendingKeywordBytes&) = delete;

  // A copy of the bytes, valid until Clear().
  std::span<char> Copy(std::string_view bytes);
  void Clear();

 private:
  static constexpr size_t kBlockBytes = 1024 * 1024;

  std::vector<std::unique_ptr<char[]>> blocks;
  char* next = nullptr;
  char* end = nullptr;
};

// The keywords of a product, in key order, folded to lower case (A-Z only), none of them empty.
// They are held in one text, each behind its length, so that a product costs one block for all
// of them, however many it has, and a keyword is seen without being measured. Keywords of ASCII
// alone are read as the file's bytes and made wide by Widen(), once the list's document is
// freed: while both are in memory, the largest moment of a load, a unit then costs a byte
// instead of two.
class SupportedAvKeywords {
 public:
  // A keyword's length is one unit; kLongLength and two more (high, low) for a longer one.
  static constexpr char16_t kLongLength = 0xFFFF;

  class Iterator {
   public:
    // Gives views, not references: multi-pass, yet an input iterator to the older algorithms.
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = std::u16string_view;
    using reference = std::u16string_view;
    using pointer = void;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    std::u16string_view operator*() const { return {at + lengthUnits, length}; }
    Iterator& operator++() {
      at += lengthUnits + length;
      Decode();
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const Iterator& other) const { return at == other.at; }

   private:
    friend class SupportedAvKeywords;
    Iterator(const char16_t* at, const char16_t* end) : at(at), end(end) { Decode(); }
    // The length of the keyword at `at`; none at the end.
    void Decode() {
      if (at == end) {
        lengthUnits = 0;
        length = 0;
      } else if (*at != kLongLength) {
        lengthUnits = 1;
        length = *at;
      } else {
        lengthUnits = 3;
        length = (size_t{at[1]} << 16) | at[2];
      }
    }
    const char16_t* at = nullptr;
    const char16_t* end = nullptr;
    size_t lengthUnits = 0;
    size_t length = 0;
  };

  SupportedAvKeywords() = default;
  // The keywords as given, the empty ones dropped.
  SupportedAvKeywords(std::initializer_list<std::u16string_view> keywords);
  // The texts of the numbered keys below count that the list's last WalkKeys of a section found,
  // folded. Keywords of ASCII alone are copied to pending as bytes: until Widen(), they are
  // counted but not seen.
  static SupportedAvKeywords Read(const CPolicyIniFile& list, uint32_t count,
                                  PendingKeywordBytes* pending);
  // Makes the keywords held in pending wide, before it is cleared; nothing when there are none.
  void Widen();

  bool empty() const { return count == 0; }
  size_t size() const { return count; }
  Iterator begin() const { return Iterator(text.data(), text.data() + text.size()); }
  Iterator end() const { return Iterator(text.data() + text.size(), text.data() + text.size()); }
  bool operator==(const SupportedAvKeywords& other) const = default;

 private:
  // Appends the keyword behind its length.
  void Append(std::u16string_view keyword);

  std::u16string text;
  // Read's keywords of ASCII alone in the pending bytes, each ended by a NUL, until Widen()
  std::string_view ascii;
  uint32_t count = 0;
};

struct SupportedAvEntry {
  uint32_t Crc = 0;  // never 0
  std::u16string Name;
  SupportedAvKeywords Keywords;  // never empty
};

class CQENPolicy {
 public:
  // At most this many legal products, products in a list and keywords of a product.
  static constexpr uint32_t kMaxLegalAvCount = 10000;
  static constexpr uint32_t kMaxSupportedAvCount = 10000;
  static constexpr uint32_t kMaxKeywordCount = 10000;
  // Fewer services than this.
  static constexpr uint32_t kServiceCountLimit = 10000;

  CQENPolicy();
  // The keyword set points into the entries: a copy would point into the original's.
  CQENPolicy(const CQENPolicy&) = delete;
  CQENPolicy& operator=(const CQENPolicy&) = delete;

  // Empties everything ParseFile fills; the lists and the keyword set stay.
  void ClearMainPolicy();
  // The main policy (section "group0") and, when latentPath is given, the service-repair
  // settings of the latent-rule file (section "QEN"). A null or empty path is no path.
  // False with ERROR_INVALID_PARAMETER without a main path, with ERROR_FILE_CORRUPT when the
  // main file is not loaded, and without a code when it lists too many legal products.
  bool ParseFile(const char16_t* mainPath, const char16_t* latentPath);

  void ClearSupportedAvList();
  // Adds the products of one list and empties the keyword set, which names the keywords of
  // entries the list may replace; an entry of the custom list replaces one of the standard
  // list with the same CRC, whichever is read first. False with ERROR_INVALID_PARAMETER
  // without a path, ERROR_FILE_CORRUPT when the file is not loaded, and without a code when it
  // holds too many products.
  bool ParseSupportedAVListFile(const char16_t* path, bool isCustomList);
  // The names and keywords of the legal products. False with ERROR_NOT_READY before the main
  // policy is parsed or when legal products are named but no list was read; false without a
  // code when none of the legal products is in a list.
  bool GenerateSupportedAvKeywordSet();

  // Frees the products and the keyword set, for a caller that has taken what it needs of them
  // (a matcher of the keywords); the rest stays, legalAvNames and avListLoaded included.
  void ReleaseSupportedAvList();

  // Shows the observer each file the parsers read from now on; null: none.
  void ObserveFiles(PolicyFileObserver* observer) { fileObserver = observer; }

  uint32_t policyLoaded = 0;
  uint32_t ScanEnable = 0;
  uint32_t StatEnable = 0;
  uint32_t cvl_qen_scan_if_installed_and_started = 0;
  std::vector<uint32_t> legalAvCrcs;  // empty: any antivirus product counts
  uint32_t cvl_qen_scan_if_out_of_date = 0;
  uint32_t cvl_qen_handle_failed_as_uninstalled = 0;
  uint32_t cvl_qen_scan_if_fw_installed_and_started = 0;
  uint32_t cvl_qen_client_prompt_enable = 0;
  std::u16string titleText;
  std::u16string contentText;
  std::u16string webLinkUrl;
  std::u16string remoteAppPath;
  uint32_t cvl_qen_opr = 0;  // 1 prohibit, 2 isolate, other: report only
  uint32_t cvl_qen_opr_quarantine_crc = 0;
  uint32_t enable_service_repair = 0;
  std::vector<std::u16string> repairServices;
  uint32_t avListLoaded = 0;
  std::map<uint32_t, SupportedAvEntry> supportedAvList;
  std::u16string legalAvNames;  // joined by single spaces
  // Sorted by code unit, each keyword once: built with one sort, as a set would order them. The
  // views are into the entries of supportedAvList, each text held once: valid until the list
  // changes, which empties the set (or until the list is changed from outside the parsers).
  std::vector<std::u16string_view> supportedAvKeywordSet;

 private:
  PolicyFileObserver* fileObserver = nullptr;
  // A list's keywords of ASCII alone, from its products' reading until its document is freed.
  PendingKeywordBytes pendingKeywords;
};
