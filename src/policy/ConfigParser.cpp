#include "policy/ConfigParser.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "common/log/CorvaleLog.h"
#include "common/text/AsciiFold.h"
#include "common/text/NarrowString.h"
#include "common/text/UnitSort.h"
#include "platform/LastError.h"
#include "platform/Types.h"
#include "policy/PolicyIniFile.h"
#include "policy/PolicyKeys.h"

using corvalelib::kLogDetail;
using corvalelib::kLogError;
using corvalelib::kLogInfo;

namespace {

// Section and key names are ASCII, which every ANSI code page keeps.
using corvalelib::AnsiString;
using corvalelib::AnsiStringView;
using namespace policykeys;
constexpr char16_t kDefaultWebLink[] = u"cvl://defaultpage";

bool IsAbsent(const char16_t* path) { return !path || !*path; }

// A product section's keys other than its keywords, found in the walk of its keys.
constexpr AnsiStringView kWalkedProductKeys[] = {kProductCrc, kProductName, kKeywordCount};
enum WalkedProductKey { kCrcKey, kNameKey, kKeywordCountKey };

std::u16string_view OrNo(const std::u16string& text) {
  return text.empty() ? std::u16string_view(u"No") : std::u16string_view(text);
}

// Whether the file was loaded; when not, said at the caller's site with the error its
// operation reports set.
bool Loaded(const corvalelib::LogSite& site, const CPolicyIniFile& file, const char16_t* path) {
  if (file.IsLoaded()) return true;
  QEN_LOG_AT(site, kLogError, u"Load %s failed!\n", path);
  platform::SetLastError(platform::kErrorFileCorrupt);
  return false;
}

}  // namespace

SupportedAvKeywords::SupportedAvKeywords(std::initializer_list<std::u16string_view> keywords) {
  for (const std::u16string_view keyword : keywords) {
    if (keyword.empty()) continue;
    Append(keyword);
    ++count;
  }
}

void SupportedAvKeywords::Append(std::u16string_view keyword) {
  if (keyword.size() < kLongLength) {
    text.push_back(static_cast<char16_t>(keyword.size()));
  } else {
    text.push_back(kLongLength);
    text.push_back(static_cast<char16_t>(keyword.size() >> 16));
    text.push_back(static_cast<char16_t>(keyword.size()));
  }
  text.append(keyword);
}

std::span<char> PendingKeywordBytes::Copy(std::string_view bytes) {
  char* block;
  if (bytes.size() > kBlockBytes / 2) {
    // A block of its own; the current one stays in use.
    block = blocks.emplace_back(new char[bytes.size()]).get();
  } else {
    if (bytes.size() > static_cast<size_t>(end - next)) {
      // Left uninitialised: the pages of a block are touched only as they are filled.
      next = blocks.emplace_back(new char[kBlockBytes]).get();
      end = next + kBlockBytes;
    }
    block = next;
    next += bytes.size();
  }
  bytes.copy(block, bytes.size());
  return {block, bytes.size()};
}

void PendingKeywordBytes::Clear() {
  blocks.clear();
  blocks.shrink_to_fit();
  next = end = nullptr;
}

SupportedAvKeywords SupportedAvKeywords::Read(const CPolicyIniFile& list, uint32_t count,
                                              PendingKeywordBytes* pending) {
  SupportedAvKeywords keywords;
  corvalelib::AnsiStringView ascii;
  std::u16string converted;  // each ended by a NUL
  keywords.count = list.AppendWalkedTexts(count, &ascii, &converted);
  // The terminators fold to themselves.
  if (!ascii.empty()) {
    const std::span<char> bytes = pending->Copy(corvalelib::AsBytes(ascii));
    for (char& byte : bytes) byte = corvalelib::FoldAscii(byte);
    keywords.ascii = {bytes.data(), bytes.size()};
  }
  if (!converted.empty()) {
    for (char16_t& unit : converted) unit = corvalelib::FoldAscii(unit);
    keywords.text.reserve(converted.size());
    for (size_t at = 0; at < converted.size();) {
      const size_t length = std::char_traits<char16_t>::length(converted.data() + at);
      keywords.Append({converted.data() + at, length});
      at += length + 1;
    }
  }
  return keywords;
}

void SupportedAvKeywords::Widen() {
  if (ascii.empty()) return;
  // A value is shorter than a line, so each length is one unit: it takes the place of the NUL
  // before its keyword (none before the first), the last NUL left out. Each ASCII byte is the
  // unit of the same value.
  static_assert(corvalelib::IniDocument::kLineBytes < kLongLength);
  const size_t size = ascii.size();
  text.resize(size);
  char16_t* out = text.data();
  const char* in = ascii.data();
  for (size_t i = 0; i + 1 < size; ++i) out[i + 1] = static_cast<unsigned char>(in[i]);
  for (size_t at = 0; at < size;) {
    const auto* nul = static_cast<const char*>(std::memchr(in + at, '\0', size - at));
    const auto length = static_cast<size_t>(nul - (in + at));
    out[at] = static_cast<char16_t>(length);
    at += length + 1;
  }
  ascii = {};
}

CQENPolicy::CQENPolicy() {
  ClearMainPolicy();
  ClearSupportedAvList();
}

void CQENPolicy::ClearMainPolicy() {
  policyLoaded = 0;
  ScanEnable = 0;
  StatEnable = 0;
  cvl_qen_scan_if_installed_and_started = 0;
  legalAvCrcs.clear();
  cvl_qen_scan_if_out_of_date = 0;
  cvl_qen_handle_failed_as_uninstalled = 0;
  cvl_qen_scan_if_fw_installed_and_started = 0;
  cvl_qen_client_prompt_enable = 0;
  titleText.clear();
  contentText.clear();
  webLinkUrl.clear();
  remoteAppPath.clear();
  cvl_qen_opr = 0;
  cvl_qen_opr_quarantine_crc = 0;
  enable_service_repair = 0;
  repairServices.clear();
}

void CQENPolicy::ClearSupportedAvList() {
  avListLoaded = 0;
  // Released, not only emptied: the lists parsed next need the memory more.
  legalAvNames = {};
  ReleaseSupportedAvList();
}

void CQENPolicy::ReleaseSupportedAvList() {
  supportedAvKeywordSet = {};
  supportedAvList.clear();
  pendingKeywords.Clear();  // left by a list whose reading was cut short
}

bool CQENPolicy::ParseFile(const char16_t* mainPath, const char16_t* latentPath) {
  ClearMainPolicy();
  if (IsAbsent(mainPath)) {
    platform::SetLastError(platform::kErrorInvalidParameter);
    return false;
  }

  // The latent rules come first: they stand even when the main file then fails.
  if (IsAbsent(latentPath)) {
    QEN_LOG(kLogInfo, u"Latent Rules is not enabled!\n");
  } else {
    const CPolicyIniFile latent(latentPath, fileObserver);
    if (!latent.IsLoaded()) {
      QEN_LOG(kLogError, u"Latent Rules file is broken!\n");
    } else {
      QEN_LOG(kLogInfo, u"Loading Latent Rules\n");
      if (latent.Number(kLatentSection, kServiceRepair) == 0) {
        QEN_LOG(kLogDetail, u"Service repair disabled!\n");
      } else {
        enable_service_repair = 1;
        const uint32_t count = latent.Number(kLatentSection, kServiceCount);
        if (count >= kServiceCountLimit) {
          QEN_LOG(kLogDetail, u"WTF!\n");
        } else {
          for (std::u16string& service :
               latent.NumberedTexts(kLatentSection, corvalelib::AsBytes(kService), count)) {
            if (service.empty()) continue;
            QEN_LOG(kLogDetail, u"Will Try Repair Service %s\n", service);
            repairServices.push_back(std::move(service));
          }
        }
      }
    }
  }

  const CPolicyIniFile policy(mainPath, fileObserver);
  if (!Loaded(CVL_LOG_SITE(), policy, mainPath)) return false;
  // Found once: the main section is read for each of up to 10,000 legal products.
  const corvalelib::IniSection* group = policy.Section(kMainSection);
  auto number = [&policy, group](AnsiStringView key) { return policy.Number(group, key); };
  auto text = [&policy, group](AnsiStringView key) { return policy.Text(group, key); };

  // Each key is read only when the keys before it are on.
  StatEnable = number(kStatEnable) != 0 && number(kStatAvInfo) != 0;
  ScanEnable = number(kDetectEnable) != 0 && number(kQenEnable) != 0 && number(kScanAvInfo) != 0;
  QEN_LOG(kLogDetail, u"Name:%s Depict:%s ScanEnable:%u StatEnable:%u\n", u"Removed", u"Removed",
          ScanEnable, StatEnable);
  if (!ScanEnable) {
    QEN_LOG(kLogInfo, u"QEN Detect Module is not enabled!Stop Parsing!\n");
    policyLoaded = 1;
    return true;
  }

  cvl_qen_scan_if_installed_and_started = number(kScanInstalled);
  cvl_qen_scan_if_out_of_date = number(kScanOutOfDate);
  cvl_qen_scan_if_fw_installed_and_started = number(kScanFirewall);
  cvl_qen_handle_failed_as_uninstalled = number(kFailedAsUninstalled);
  QEN_LOG(kLogDetail,
          u"Scan Av Enabled:%u Scan Av Uptodate:%u Scan Firewall Enabled:%u FailAsViolation:%u\n",
          cvl_qen_scan_if_installed_and_started, cvl_qen_scan_if_out_of_date,
          cvl_qen_scan_if_fw_installed_and_started, cvl_qen_handle_failed_as_uninstalled);

  const uint32_t legalCount = number(kLegalAvCount);
  if (legalCount > kMaxLegalAvCount) {
    QEN_LOG(kLogError, u"WTF!\n");
    return false;
  }
  const std::vector<uint32_t> legalCrcs =
      policy.NumberedNumbers(group, corvalelib::AsBytes(kLegalAv), legalCount);
  for (uint32_t i = 0; i < legalCount; ++i) {
    const uint32_t crc = legalCrcs[i];
    if (crc == 0) {
      QEN_LOG(kLogError, u"Illigal Excluded AV Crc in cvl_qen_legal_av%u\n", i);
      continue;
    }
    legalAvCrcs.push_back(crc);
  }

  cvl_qen_client_prompt_enable = number(kPromptEnable);
  if (cvl_qen_client_prompt_enable) {
    if (number(kChangeTitle)) titleText = text(kTitleText);
    if (number(kChangeContent)) contentText = text(kContentText);
    const uint32_t webLink = number(kShowWebLink);
    if (webLink == 1) webLinkUrl = kDefaultWebLink;
    if (webLink == 2) webLinkUrl = text(kCustomUrl);
    QEN_LOG(kLogDetail,
            u"Show Client Notification:Yes Custom Title:%s Custom Content:%s Custom Url:%s\n",
            OrNo(titleText), OrNo(contentText), OrNo(webLinkUrl));
  } else {
    QEN_LOG(kLogDetail, u"Show Client Notification:No\n");
  }

  if (number(kRunRemoteApp)) remoteAppPath = text(kRemoteAppPath);
  QEN_LOG(kLogDetail, u"Run Remote App:%s\n", OrNo(remoteAppPath));

  cvl_qen_opr = number(kOperation);
  if (cvl_qen_opr == 2) cvl_qen_opr_quarantine_crc = number(kQuarantineCrc);
  QEN_LOG(kLogDetail, u"Violation Opeartion:%u QuarantineCrc:%u(%p)\n", cvl_qen_opr,
          cvl_qen_opr_quarantine_crc, cvl_qen_opr_quarantine_crc);

  policyLoaded = 1;
  return true;
}

bool CQENPolicy::ParseSupportedAVListFile(const char16_t* path, bool isCustomList) {
  if (IsAbsent(path)) {
    platform::SetLastError(platform::kErrorInvalidParameter);
    return false;
  }
  {
    const CPolicyIniFile list(path, fileObserver);
    if (!Loaded(CVL_LOG_SITE(), list, path)) return false;
    const uint32_t count = list.Number(kListConfigSection, kListCount);
    if (count > kMaxSupportedAvCount) {
      QEN_LOG(kLogError, u"WTF!%u\n", count);
      return false;
    }
    supportedAvKeywordSet = {};
    const std::vector<const corvalelib::IniSection*> products =
        list.NumberedSections(corvalelib::AsBytes(kProductSection), count);
    const corvalelib::IniEntry* productKeys[std::size(kWalkedProductKeys)];
    for (uint32_t i = 0; i < count; ++i) {
      // All of a product's keys are read: one walk of them finds them.
      list.WalkKeys(products[i], kWalkedProductKeys, productKeys, corvalelib::AsBytes(kKeyword));
      SupportedAvEntry entry;
      entry.Crc = CPolicyIniFile::Number(productKeys[kCrcKey]);
      if (entry.Crc == 0) {
        QEN_LOG(kLogError, u"Bad Crc in Section%u\n", i);
        continue;
      }
      entry.Name = CPolicyIniFile::Text(productKeys[kNameKey]);
      const uint32_t keywordCount = CPolicyIniFile::Number(productKeys[kKeywordCountKey]);
      if (keywordCount > kMaxKeywordCount) {
        QEN_LOG(kLogError,
                u"Bad KeyWords Count in Section%u,There are too many keywords to handle\n", i);
        continue;
      }
      entry.Keywords = SupportedAvKeywords::Read(list, keywordCount, &pendingKeywords);
      if (entry.Keywords.empty()) continue;

      // Lists mostly come in CRC order: the place of a new CRC is then the end, found at once.
      auto stored = supportedAvList.end();
      if (!supportedAvList.empty() && supportedAvList.rbegin()->first >= entry.Crc)
        stored = supportedAvList.lower_bound(entry.Crc);
      if (stored == supportedAvList.end() || stored->first != entry.Crc) {
        QEN_LOG(kLogDetail, u"Add AV Name:%s Crc:%u Keywords:%u\n", entry.Name, entry.Crc,
                keywordCount);
        supportedAvList.emplace_hint(stored, entry.Crc, std::move(entry));
      } else if (isCustomList) {
        QEN_LOG(kLogDetail, u"AV:%s has been replaced by the same one from customavlist.ini!\n",
                stored->second.Name);
        stored->second = std::move(entry);
      } else {
        QEN_LOG(kLogDetail, u"AV:%s exists,this one will be ignored!\n", entry.Name);
      }
    }
  }
  // The list's document is freed: the keywords it gave as bytes are made wide now.
  for (auto& [crc, entry] : supportedAvList) entry.Keywords.Widen();
  pendingKeywords.Clear();
  avListLoaded = 1;
  return true;
}

bool CQENPolicy::GenerateSupportedAvKeywordSet() {
  supportedAvKeywordSet = {};
  // Built afresh like the keyword set, so that a second call gives the same names.
  legalAvNames = {};
  if (!policyLoaded || (!legalAvCrcs.empty() && !avListLoaded)) {
    platform::SetLastError(platform::kErrorNotReady);
    return false;
  }
  // The legal products found, null for a CRC no list knows; then both are sized exactly.
  std::vector<const SupportedAvEntry*> legal;
  legal.reserve(legalAvCrcs.size());
  size_t keywords = 0;
  size_t nameUnits = legalAvCrcs.empty() ? 0 : legalAvCrcs.size() - 1;
  auto product = supportedAvList.end();
  for (const uint32_t crc : legalAvCrcs) {
    // Legal products are mostly named in CRC order: the next one is then the next entry.
    if (product != supportedAvList.end() && ++product != supportedAvList.end() &&
        product->first != crc)
      product = supportedAvList.end();
    if (product == supportedAvList.end()) product = supportedAvList.find(crc);
    if (product == supportedAvList.end()) {
      QEN_LOG(kLogError, u"Can't find Crc:%u(%p) in avlist!\n", crc, crc);
      legal.push_back(nullptr);
      continue;
    }
    QEN_LOG(kLogDetail, u"Legal AV:%s\n", product->second.Name);
    legal.push_back(&product->second);
    keywords += product->second.Keywords.size();
    nameUnits += product->second.Name.size();
  }
  legalAvNames.reserve(nameUnits);
  supportedAvKeywordSet.reserve(keywords);
  for (size_t i = 0; i < legal.size(); ++i) {
    // The separator comes also for a CRC that no list knows, so the names keep their places.
    if (i > 0) legalAvNames += u' ';
    if (!legal[i]) continue;
    legalAvNames += legal[i]->Name;
    // One by one: a range insert would walk the keywords twice, to count them first.
    for (const std::u16string_view keyword : legal[i]->Keywords)
      supportedAvKeywordSet.push_back(keyword);
  }
  corvalelib::SortUniqueByCodeUnit(supportedAvKeywordSet);
  return legalAvCrcs.empty() || !supportedAvKeywordSet.empty();
}
