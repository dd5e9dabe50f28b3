#include "tools/qenhost/Inventory.h"

#include <set>

#include "common/text/AsciiFold.h"
#include "platform/Com.h"
#include "query/KeywordMatcher.h"
#include "query/QENQuery.h"
#include "tools/qenhost/HostSession.h"
#include "tools/qenhost/PrintingLog.h"

namespace qenhost {

namespace {

const char* Answer(CQenQuery::Answer answer) {
  return answer == CQenQuery::Answer::kYes  ? "1 (yes)"
         : answer == CQenQuery::Answer::kNo ? "0 (no)"
                                            : "-1 (undetermined)";
}

}  // namespace

int RunInventory(const std::vector<std::string>& args, const ArgumentTextFn& argumentText,
                 std::FILE* out) {
  // The keywords as the policy keeps them: folded.
  std::set<std::u16string> keywords;
  for (size_t i = 1; i < args.size(); ++i)
    keywords.insert(corvalelib::FoldAscii(argumentText(args[i])));
  const CKeywordMatcher legal(keywords);

  const int32_t com = platform::CoInitialize();
  if (platform::Failed(com)) {
    std::fprintf(out, "qenhost: CoInitialize failed: %08X\n", static_cast<uint32_t>(com));
    return 2;
  }
  std::fprintf(out, "qenhost: security products as the module sees them, legal keywords: %zu\n",
               keywords.size());
  CQenQuery query;
  {
    const ModuleLogToOutput log(out);
    std::fprintf(out, "Open\n");
    const int32_t opened = query.Open();
    std::fprintf(out, "  -> %08X\nRefreshAntiVirusProduct\n", static_cast<uint32_t>(opened));
    const bool refreshed = query.RefreshAntiVirusProduct(legal);
    std::fprintf(out, "  -> %s\n", refreshed ? "true" : "false");
  }
  std::fprintf(out, "antivirus products (%zu):\n", query.Products().size());
  for (const AvProduct& product : query.Products())
    std::fprintf(out, "  \"%s\" from SC%u: up to date %u, active %u, %s\n",
                 ToUtf8(product.name).c_str(), product.source, product.UpToDate, product.Active,
                 CQenQuery::IsLegal(product, legal) ? "legal" : "not legal");
  std::fprintf(out, "installed %s\nactive %s\nup to date %s\n",
               Answer(query.IsAntiVirusWareInstalled()), Answer(query.IsAntiVirusWareActive()),
               Answer(query.IsAntiVirusUpToDate()));
  CQenQuery::Answer verdict;
  {
    // The sources in the module's order, up to the first that says yes.
    const ModuleLogToOutput log(out);
    std::fprintf(out, "CheckFirewall\n");
    verdict = query.CheckFirewall();
  }
  std::fprintf(out, "firewall %s\n", Answer(verdict));
  query.Disconnect();
  return 0;
}

}  // namespace qenhost
