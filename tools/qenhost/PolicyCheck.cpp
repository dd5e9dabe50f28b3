/*
 * Runs the module's policy parsers over one folder and reports what they read, as text or as one
 * JSON document. RunPolicyCheck settles the command line and lists the folder, then Check sorts
 * the files by role, runs the parsers in a fixed order and gathers calls, log lines, the policy
 * and the warnings in a CheckResult. The two printers only read that result and take verdict and
 * exit code from its methods, so both forms agree. Log lines are attached to the latest recorded
 * call, so a parser has to be run through the recording helper in Check.
 */
#include "tools/qenhost/PolicyCheck.h"

#include <filesystem>
#include <string_view>

#include "common/log/CorvaleLog.h"
#include "platform/LastError.h"
#include "policy/ConfigParser.h"
#include "policy/PolicyFiles.h"
#include "tools/qenhost/HostSession.h"
#include "tools/qenhost/JsonWriter.h"
#include "tools/qenhost/PolicyLint.h"
#include "tools/qenhost/PrintingLog.h"

namespace qenhost {

namespace {

// Printed on out for a help request and on err for a wrong command line. The codes are written out
// by hand here, so they have to be kept in step with the constants that ExitCode and
// RunPolicyCheck return.
const char kCheckUsageText[] =
    "usage: qenhost check [--json] DIR\n"
    "  reads the policy folder DIR with the module's policy parsers, prints what they read,\n"
    "  what they logged and skipped, warnings where the policy will not work as it looks,\n"
    "  and the verdict; --json prints one JSON document instead (docs/qenhost-json.md)\n"
    "exit codes:\n"
    "  0  the module would hold the policy, no warning\n"
    "  1  the module would hold no rules\n"
    "  2  usage error, or DIR cannot be listed (the reason on stderr)\n"
    "  3  the module would hold the policy, with warnings\n";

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

// The role as the JSON document names it.
const char* RoleCode(PolicyFileRole role) {
  // These words are part of the JSON output, so changing one changes what its readers must match,
  // unlike the wording of RoleName.
  switch (role) {
    case PolicyFileRole::kMainPolicy:
      return "main";
    case PolicyFileRole::kLatentRules:
      return "latent";
    case PolicyFileRole::kAvList:
      return "avlist";
    case PolicyFileRole::kCustomAvList:
      return "customavlist";
    default:
      return "skipped";
  }
}

// For reading only: a quote inside the text is not escaped. An empty text shows as a pair of
// quotes rather than as nothing.
std::string Quoted(std::u16string_view text) { return "\"" + ToUtf8(text) + "\""; }

// Texts, or views of them.
std::string QuotedList(const auto& texts) {
  // A list that holds one empty text prints a pair of quotes, so it can be told from a list with
  // no entries.
  std::string out;
  for (const std::u16string_view text : texts) out += (out.empty() ? "" : " ") + Quoted(text);
  return out.empty() ? "(none)" : out;
}

// The level may be empty; the text output then prints the message alone.
struct LogLine {
  std::string level, message;
};

// One parser call: what it was given, its result and what it logged.
struct ParserCall {
  std::string name;
  // What the reader sees, not the raw parameters: file names instead of full paths, and words such
  // as "custom" or "no latent rules".
  std::vector<std::string> arguments;
  bool result = false;
  uint32_t lastError = 0;  // on failure
  std::vector<LogLine> log;
};

struct CheckedFile {
  std::string name;
  PolicyFileRole role;
  // Set for a main or latent file when an earlier file already had that role; list files add up
  // instead, so it stays false for them.
  bool replaces;
};

// Everything the check found, printed as text or as JSON.
struct CheckResult {
  std::string folder;
  std::vector<CheckedFile> files;
  std::vector<ParserCall> calls;
  // True when ParseFile was not called at all, which tells this case from a call that failed.
  bool noMainPolicy = false;
  // Printed whatever the outcome, so a filled record does not mean that the module would hold the
  // rules; loaded says that.
  CQENPolicy policy;
  // True only after both ParseFile and GenerateSupportedAvKeywordSet returned true.
  bool loaded = false;
  std::vector<LintWarning> warnings;

  // The missing rules outrank the warnings: a policy that does not load gives kCheckNoRules
  // however many warnings there are.
  int ExitCode() const {
    if (!loaded) return kCheckNoRules;
    return warnings.empty() ? kCheckFine : kCheckWarnings;
  }
  std::string Verdict() const {
    if (loaded) {
      return std::string("the module would hold this policy (detection ") +
             (policy.ScanEnable ? "on" : "off") + ", daily report " +
             (policy.StatEnable ? "on" : "off") + ")";
    }
    // Rule loading drops a policy whose keyword set fails.
    if (policy.policyLoaded)
      return "the module would hold no rules: no legal product is in a parsed list";
    return "the module would hold no rules";
  }
};

// Works in two passes. The files are sorted by role first, because ParseFile takes the main and
// the latent path in one call and the lists are parsed ahead of it, wherever each stands in the
// folder listing.
void Check(const std::vector<std::filesystem::path>& files, const PolicyPathFn& policyPath,
           CheckResult* result) {
  struct ListFile {
    std::u16string path;
    std::string name;
    bool custom;
  };
  std::vector<ListFile> lists;
  std::u16string mainPath, latentPath;
  std::string mainName, latentName;
  PolicyLint lint;
  for (const std::filesystem::path& file : files) {
    const std::string name = file.filename().string();
    // The path is made absolute before policyPath turns it into the form the parsers open, since
    // the simulated drive mapping starts at the root.
    const std::u16string path = policyPath(std::filesystem::absolute(file).string());
    const PolicyFileRole role = PolicyFileRoleOf(file.filename().u16string());
    // A second main or latent file takes the place of the first, as in rule loading.
    const bool replaces = (role == PolicyFileRole::kMainPolicy && !mainName.empty()) ||
                          (role == PolicyFileRole::kLatentRules && !latentName.empty());
    result->files.push_back({name, role, replaces});
    // Done for every file, the skipped ones too, and before any parser runs.
    lint.Expect(path, name, role);
    if (role == PolicyFileRole::kMainPolicy) {
      mainPath = path;
      mainName = name;
    } else if (role == PolicyFileRole::kLatentRules) {
      latentPath = path;
      latentName = name;
    } else if (role == PolicyFileRole::kAvList || role == PolicyFileRole::kCustomAvList) {
      // Every list is kept and parsed in folder order, whereas for the main and the latent file
      // the last one wins.
      lists.push_back({path, name, role == PolicyFileRole::kCustomAvList});
    }
  }

  CQENPolicy& policy = result->policy;
  // The policy lives on in the result while lint is a local, so the observer set here must be
  // taken off again before this function returns.
  policy.ObserveFiles(&lint);
  {
    // The sink writes into the last recorded call, so there must be one before a line arrives;
    // running a parser outside the helper below would put its lines under the wrong call or find
    // the vector empty. The capture lasts until the end of this block.
    const ModuleLogToOutput log([result](const std::string& level, const std::string& message) {
      result->calls.back().log.push_back({level, message});
    });
    // The call is recorded first, so that its log lines land in it.
    auto call = [result](std::string name, std::vector<std::string> arguments, auto run) {
      result->calls.push_back({std::move(name), std::move(arguments), false, 0, {}});
      const bool ok = run();
      // Looked up again after the run, and the last error is read at once, before other work can
      // overwrite it.
      ParserCall& made = result->calls.back();
      made.result = ok;
      if (!ok) made.lastError = platform::GetLastError();
      return ok;
    };
    // Lists come first, then the main policy, and the keyword set last, because it needs the legal
    // products as well as the parsed lists.
    for (const ListFile& list : lists) {
      call("ParseSupportedAVListFile", {list.name, list.custom ? "custom" : "standard"},
           [&] { return policy.ParseSupportedAVListFile(list.path.c_str(), list.custom); });
    }
    // With no main policy neither of the two remaining calls is made, so loaded stays false. The
    // lists have been parsed by then and still show in the report.
    if (mainPath.empty()) {
      result->noMainPolicy = true;
    } else if (call("ParseFile", {mainName, latentName.empty() ? "no latent rules" : latentName},
                    [&] { return policy.ParseFile(mainPath.c_str(), latentPath.c_str()); })) {
      // Runs only when ParseFile succeeded. Without a latent file the latent path passed there is
      // an empty string, not a null pointer.
      result->loaded = call("GenerateSupportedAvKeywordSet", {},
                            [&] { return policy.GenerateSupportedAvKeywordSet(); });
    }
  }
  // Detached before the final look at the record, while lint is still alive.
  policy.ObserveFiles(nullptr);
  lint.CheckRecord(policy);
  result->warnings = lint.Warnings();
}

// Prints the record under its own member names, then the products of the lists, then each legal
// CRC looked up among them.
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
  // An empty CRC list is no error but the widest setting, so it is spelled out instead of left
  // blank.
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
  text("supportedAvKeywordSet", QuotedList(p.supportedAvKeywordSet));

  std::fprintf(out, "supported products (%zu):\n", p.supportedAvList.size());
  for (const auto& [crc, entry] : p.supportedAvList)
    std::fprintf(out, "  %u %s keywords %s\n", crc, Quoted(entry.Name).c_str(),
                 QuotedList(entry.Keywords).c_str());
  std::fprintf(out, "legal products (%zu):\n", p.legalAvCrcs.size());
  for (uint32_t crc : p.legalAvCrcs) {
    const auto entry = p.supportedAvList.find(crc);
    // A legal CRC can be missing from the parsed lists. It is still printed, as a product without
    // keywords can match nothing.
    if (entry == p.supportedAvList.end()) {
      std::fprintf(out, "  %u not in any list: matches no installed product\n", crc);
    } else {
      std::fprintf(out, "  %u %s\n", crc, Quoted(entry->second.Name).c_str());
    }
  }
}

void PrintText(std::FILE* out, const CheckResult& r) {
  std::fprintf(out, "qenhost: policy check of %s\nfiles:\n", r.folder.c_str());
  for (const CheckedFile& file : r.files)
    std::fprintf(out, "  %-24s %s%s\n", file.name.c_str(), RoleName(file.role),
                 file.replaces ? ", in place of the one before" : "");
  for (const ParserCall& call : r.calls) {
    // Joined first so that a call without arguments prints its bare name:
    // "ParseFile(nacpolicy.ini, no latent rules)" but "GenerateSupportedAvKeywordSet".
    std::string arguments;
    for (const std::string& argument : call.arguments)
      arguments += (arguments.empty() ? "" : ", ") + argument;
    std::fprintf(out, "%s%s\n", call.name.c_str(),
                 call.arguments.empty() ? "" : ("(" + arguments + ")").c_str());
    for (const LogLine& line : call.log) {
      if (line.level.empty()) {
        std::fprintf(out, "  %s\n", line.message.c_str());
      } else {
        std::fprintf(out, "  %s %s\n", line.level.c_str(), line.message.c_str());
      }
    }
    // The outcome, with the last-error value it left on failure.
    if (call.result) {
      std::fprintf(out, "  -> true\n");
    } else {
      std::fprintf(out, "  -> false (last error %u)\n", call.lastError);
    }
  }
  // Stands in for the ParseFile entry that the list of calls lacks in this case.
  if (r.noMainPolicy) std::fprintf(out, "no nacpolicy.ini: the module would hold no rules\n");
  PrintRecord(out, r.policy);
  std::fprintf(out, "warnings (%zu):\n", r.warnings.size());
  for (const LintWarning& w : r.warnings) {
    std::string where = w.file.empty() ? "policy" : w.file;
    if (w.line) where += ":" + std::to_string(w.line);
    std::fprintf(out, "  %s: %s [%s]\n", where.c_str(), w.message.c_str(), w.code.c_str());
  }
  std::fprintf(out, "verdict: %s\n", r.Verdict().c_str());
}

// Writes a whole member, so an object must be open and waiting for its next name. An empty list
// becomes an empty array, not the "(none)" of the text output.
void StringArray(JsonWriter& json, std::string_view name, const auto& texts) {
  json.Key(name);
  json.BeginArray();
  for (const std::u16string_view text : texts) json.String(ToUtf8(text));
  json.EndArray();
}

// The document is built in memory and written in one go at the end, so out receives nothing before
// it is complete. Each Begin needs its End, since the writer places commas by the innermost open
// container.
void PrintJson(std::FILE* out, const CheckResult& r) {
  JsonWriter json;
  json.BeginObject();
  json.Member("command", "check");
  json.Member("folder", r.folder);
  json.Key("files");
  json.BeginArray();
  for (const CheckedFile& file : r.files) {
    json.BeginObject();
    json.Member("name", file.name);
    json.Member("role", RoleCode(file.role));
    json.Member("replacesEarlier", file.replaces);
    json.EndObject();
  }
  json.EndArray();
  json.Key("calls");
  json.BeginArray();
  for (const ParserCall& call : r.calls) {
    json.BeginObject();
    json.Member("call", call.name);
    json.Key("arguments");
    json.BeginArray();
    for (const std::string& argument : call.arguments) json.String(argument);
    json.EndArray();
    json.Member("result", call.result);
    // The key is written for a success too, with null, so each call has the same members and a
    // reader can tell "no error" from error 0.
    json.Key("lastError");
    if (call.result) {
      json.Null();
    } else {
      json.Number(call.lastError);
    }
    json.Key("log");
    json.BeginArray();
    for (const LogLine& line : call.log) {
      json.BeginObject();
      json.Member("level", line.level);
      json.Member("message", line.message);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  const CQENPolicy& p = r.policy;
  json.Key("record");
  json.BeginObject();
  // The same numeric fields that PrintRecord prints, under the same names; a field added to the
  // record has to be added in both places.
  const std::pair<const char*, uint32_t> numbers[] = {
      {"policyLoaded", p.policyLoaded},
      {"ScanEnable", p.ScanEnable},
      {"StatEnable", p.StatEnable},
      {"cvl_qen_scan_if_installed_and_started", p.cvl_qen_scan_if_installed_and_started},
      {"cvl_qen_scan_if_out_of_date", p.cvl_qen_scan_if_out_of_date},
      {"cvl_qen_handle_failed_as_uninstalled", p.cvl_qen_handle_failed_as_uninstalled},
      {"cvl_qen_scan_if_fw_installed_and_started", p.cvl_qen_scan_if_fw_installed_and_started},
      {"cvl_qen_client_prompt_enable", p.cvl_qen_client_prompt_enable},
      {"cvl_qen_opr", p.cvl_qen_opr},
      {"cvl_qen_opr_quarantine_crc", p.cvl_qen_opr_quarantine_crc},
      {"enable_service_repair", p.enable_service_repair},
      {"avListLoaded", p.avListLoaded}};
  // The cast picks the overload: a plain uint32_t would fit the int64_t, int and bool forms of
  // Member equally well and not compile. The wider type also keeps values above 2147483647
  // positive.
  for (const auto& [name, value] : numbers) json.Member(name, int64_t{value});
  json.Key("legalAvCrcs");
  json.BeginArray();
  for (uint32_t crc : p.legalAvCrcs) json.Number(crc);
  json.EndArray();
  json.Member("titleText", ToUtf8(p.titleText));
  json.Member("contentText", ToUtf8(p.contentText));
  json.Member("webLinkUrl", ToUtf8(p.webLinkUrl));
  json.Member("remoteAppPath", ToUtf8(p.remoteAppPath));
  StringArray(json, "repairServices", p.repairServices);
  json.Member("legalAvNames", ToUtf8(p.legalAvNames));
  StringArray(json, "supportedAvKeywordSet", p.supportedAvKeywordSet);
  json.EndObject();
  json.Key("supportedProducts");
  json.BeginArray();
  for (const auto& [crc, entry] : p.supportedAvList) {
    json.BeginObject();
    json.Member("crc", int64_t{crc});
    json.Member("name", ToUtf8(entry.Name));
    StringArray(json, "keywords", entry.Keywords);
    json.EndObject();
  }
  json.EndArray();
  json.Key("legalProducts");
  json.BeginArray();
  for (uint32_t crc : p.legalAvCrcs) {
    json.BeginObject();
    json.Member("crc", int64_t{crc});
    json.Key("name");
    const auto entry = p.supportedAvList.find(crc);
    // Null marks a legal CRC that is in no parsed list, where the text output says so in words.
    if (entry == p.supportedAvList.end()) {
      json.Null();
    } else {
      json.String(ToUtf8(entry->second.Name));
    }
    json.EndObject();
  }
  json.EndArray();
  json.Key("warnings");
  json.BeginArray();
  for (const LintWarning& w : r.warnings) {
    json.BeginObject();
    json.Member("code", w.code);
    json.Key("file");
    // Null here is what the text output shows as "policy".
    if (w.file.empty()) {
      json.Null();
    } else {
      json.String(w.file);
    }
    json.Key("line");
    if (w.line) {
      json.Number(w.line);
    } else {
      json.Null();
    }
    json.Member("message", w.message);
    json.EndObject();
  }
  json.EndArray();
  json.Key("verdict");
  json.BeginObject();
  json.Member("holdsRules", r.loaded);
  // Both switches count only when the rules load: with ScanEnable 1 in a policy that fails, the
  // record above says 1 and this says false.
  json.Member("detection", r.loaded && p.ScanEnable != 0);
  json.Member("dailyReport", r.loaded && p.StatEnable != 0);
  json.Member("text", r.Verdict());
  json.EndObject();
  // The same value that RunPolicyCheck returns, so a reader of the document does not need the
  // process's exit code.
  json.Member("exitCode", r.ExitCode());
  json.EndObject();
  std::fprintf(out, "%s\n", json.Text().c_str());
}

}  // namespace

int RunPolicyCheck(const std::vector<std::string>& args, const PolicyPathFn& policyPath,
                   std::FILE* out, std::FILE* err) {
  // Drops the command's own name; the test for an empty list keeps the range from starting past
  // its end.
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
    std::fputs(kCheckUsageText, out);
    return kCheckFine;
  }
  // The option counts only ahead of the folder: "check DIR --json" leaves two arguments and ends
  // in the usage text.
  const bool asJson = !rest.empty() && rest[0] == "--json";
  if (asJson) rest.erase(rest.begin());
  // A leading dash is refused so that a mistyped option is not taken for a folder; a folder named
  // that way can be given as "./-name".
  if (rest.size() != 1 || rest[0].starts_with("-")) {
    std::fputs(kCheckUsageText, err);
    return kCheckUsage;
  }
  CheckResult result;
  result.folder = rest[0];
  std::error_code error;
  // The form with an error code does not throw for a path that cannot be examined. A plain file
  // sets no error, so its message ends after "is no folder".
  if (!std::filesystem::is_directory(result.folder, error)) {
    std::fprintf(err, "qenhost: check: %s is no folder%s%s\n", result.folder.c_str(),
                 error ? ": " : "", error ? error.message().c_str() : "");
    return kCheckUsage;
  }
  std::vector<std::filesystem::path> files;
  // The listing gets err to report on, so nothing more is printed here. A folder that cannot be
  // read shares the exit code of a usage error.
  if (!ListPolicyFolder(result.folder, &files, err)) return kCheckUsage;
  Check(files, policyPath, &result);
  if (asJson) {
    PrintJson(out, result);
  } else {
    PrintText(out, result);
  }
  // Taken from the result after printing, so the code is the same for text and JSON.
  return result.ExitCode();
}

}  // namespace qenhost
