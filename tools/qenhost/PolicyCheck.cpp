#include "tools/qenhost/PolicyCheck.h"

#include <filesystem>
#include <string_view>

#include "common/log/CorvaleLog.h"
#include "platform/LastError.h"
#include "policy/ConfigParser.h"
#include "policy/PolicyFiles.h"
#include "tools/qenhost/HostSession.h"
#include "tools/qenhost/PrintingLog.h"

namespace qenhost {

namespace {

const char* RoleName(PolicyFileRole role) {
  switch (role) {
    case PolicyFileRole::kMainPolicy:
      return "main policy";
    case PolicyFileRole::kLatentRules:
      return "latent rules (service repair)";
    case PolicyFileRole::kAvList:
      return "supported antivirus list";
    case PolicyFileRole::kCustomAvList:
      return "custom supported antivirus list";
    default:
      return "skipped: the module reads only nacpolicy.ini, latentrule.ini, avlist.ini and "
             "customavlist.ini";
  }
}

std::string Quoted(const std::u16string& text) { return "\"" + ToUtf8(text) + "\""; }

std::string QuotedList(const std::vector<std::u16string>& texts) {
  std::string out;
  for (const std::u16string& text : texts) out += (out.empty() ? "" : " ") + Quoted(text);
  return out.empty() ? "(none)" : out;
}

// The outcome of a parser call, with the last-error value it left on failure.
void PrintResult(std::FILE* out, bool result) {
  if (result) {
    std::fprintf(out, "  -> true\n");
  } else {
    std::fprintf(out, "  -> false (last error %u)\n", platform::GetLastError());
  }
}

void PrintRecord(std::FILE* out, const CQENPolicy& p) {
  std::fprintf(out, "policy record:\n");
  auto number = [out](const char* name, uint32_t value) {
    std::fprintf(out, "  %-42s %u\n", name, value);
  };
  auto text = [out](const char* name, const std::string& value) {
    std::fprintf(out, "  %-42s %s\n", name, value.c_str());
  };
  number("policyLoaded", p.policyLoaded);
  number("ScanEnable", p.ScanEnable);
  number("StatEnable", p.StatEnable);
  number("cvl_qen_scan_if_installed_and_started", p.cvl_qen_scan_if_installed_and_started);
  std::string crcs;
  for (uint32_t crc : p.legalAvCrcs) crcs += (crcs.empty() ? "" : " ") + std::to_string(crc);
  text("legalAvCrcs", crcs.empty() ? "(none: any antivirus product counts)" : crcs);
  number("cvl_qen_scan_if_out_of_date", p.cvl_qen_scan_if_out_of_date);
  number("cvl_qen_handle_failed_as_uninstalled", p.cvl_qen_handle_failed_as_uninstalled);
  number("cvl_qen_scan_if_fw_installed_and_started", p.cvl_qen_scan_if_fw_installed_and_started);
  number("cvl_qen_client_prompt_enable", p.cvl_qen_client_prompt_enable);
  text("titleText", Quoted(p.titleText));
  text("contentText", Quoted(p.contentText));
  text("webLinkUrl", Quoted(p.webLinkUrl));
  text("remoteAppPath", Quoted(p.remoteAppPath));
  number("cvl_qen_opr", p.cvl_qen_opr);
  number("cvl_qen_opr_quarantine_crc", p.cvl_qen_opr_quarantine_crc);
  number("enable_service_repair", p.enable_service_repair);
  text("repairServices", QuotedList(p.repairServices));
  number("avListLoaded", p.avListLoaded);
  text("legalAvNames", Quoted(p.legalAvNames));
  text("supportedAvKeywordSet",
       QuotedList({p.supportedAvKeywordSet.begin(), p.supportedAvKeywordSet.end()}));

  std::fprintf(out, "supported products (%zu):\n", p.supportedAvList.size());
  for (const auto& [crc, entry] : p.supportedAvList)
    std::fprintf(out, "  %u %s keywords %s\n", crc, Quoted(entry.Name).c_str(),
                 QuotedList(entry.Keywords).c_str());
  std::fprintf(out, "legal products (%zu):\n", p.legalAvCrcs.size());
  for (uint32_t crc : p.legalAvCrcs) {
    const auto entry = p.supportedAvList.find(crc);
    if (entry == p.supportedAvList.end()) {
      std::fprintf(out, "  %u not in any list: matches no installed product\n", crc);
    } else {
      std::fprintf(out, "  %u %s\n", crc, Quoted(entry->second.Name).c_str());
    }
  }
}

}  // namespace

int RunPolicyCheck(const std::vector<std::string>& args, const PolicyPathFn& policyPath,
                   std::FILE* out) {
  if (args.size() != 2) {
    std::fprintf(out, "usage: qenhost check DIR\n");
    return 2;
  }
  const std::string& folder = args[1];
  std::vector<std::filesystem::path> files;
  if (!ListPolicyFolder(folder, &files, out)) return 2;

  std::fprintf(out, "qenhost: policy check of %s\nfiles:\n", folder.c_str());
  struct ListFile {
    std::u16string path;
    std::string name;
    bool custom;
  };
  std::vector<ListFile> lists;
  std::u16string mainPath, latentPath;
  std::string mainName, latentName;
  for (const std::filesystem::path& file : files) {
    const std::string name = file.filename().string();
    const std::u16string path = policyPath(std::filesystem::absolute(file).string());
    const PolicyFileRole role = PolicyFileRoleOf(file.filename().u16string());
    // A second main or latent file takes the place of the first, as in rule loading.
    const bool replaces = (role == PolicyFileRole::kMainPolicy && !mainName.empty()) ||
                          (role == PolicyFileRole::kLatentRules && !latentName.empty());
    std::fprintf(out, "  %-24s %s%s\n", name.c_str(), RoleName(role),
                 replaces ? ", in place of the one before" : "");
    if (role == PolicyFileRole::kMainPolicy) {
      mainPath = path;
      mainName = name;
    } else if (role == PolicyFileRole::kLatentRules) {
      latentPath = path;
      latentName = name;
    } else if (role == PolicyFileRole::kAvList || role == PolicyFileRole::kCustomAvList) {
      lists.push_back({path, name, role == PolicyFileRole::kCustomAvList});
    }
  }

  CQENPolicy policy;
  bool loaded = false;
  {
    const ModuleLogToOutput log(out);
    for (const ListFile& list : lists) {
      std::fprintf(out, "ParseSupportedAVListFile(%s, %s)\n", list.name.c_str(),
                   list.custom ? "custom" : "standard");
      PrintResult(out, policy.ParseSupportedAVListFile(list.path.c_str(), list.custom));
    }
    if (mainPath.empty()) {
      std::fprintf(out, "no nacpolicy.ini: the module would hold no rules\n");
    } else {
      std::fprintf(out, "ParseFile(%s, %s)\n", mainName.c_str(),
                   latentName.empty() ? "no latent rules" : latentName.c_str());
      const bool parsed = policy.ParseFile(mainPath.c_str(), latentPath.c_str());
      PrintResult(out, parsed);
      if (parsed) {
        std::fprintf(out, "GenerateSupportedAvKeywordSet\n");
        loaded = policy.GenerateSupportedAvKeywordSet();
        PrintResult(out, loaded);
      }
    }
  }
  PrintRecord(out, policy);
  if (loaded) {
    std::fprintf(out,
                 "verdict: the module would hold this policy (detection %s, daily report %s)\n",
                 policy.ScanEnable ? "on" : "off", policy.StatEnable ? "on" : "off");
  } else if (policy.policyLoaded) {
    // Rule loading drops a policy whose keyword set fails.
    std::fprintf(out,
                 "verdict: the module would hold no rules: no legal product is in a parsed list\n");
  } else {
    std::fprintf(out, "verdict: the module would hold no rules\n");
  }
  return loaded ? 0 : 1;
}

}  // namespace qenhost
