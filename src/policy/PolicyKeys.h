// The sections and keys the policy parsers read, named once: the parsers read them by these
// names and a policy check tells a misspelt key from these lists.
#pragma once

#include <string_view>

#include "common/text/NarrowString.h"

namespace policykeys {

using corvalelib::AnsiStringView;

// A key of a section; a numbered one stands for its name followed by "%u" (0, 1, ...).
struct Key {
  AnsiStringView name;
  bool numbered = false;
};

// nacpolicy.ini
inline constexpr AnsiStringView kMainSection = "group0";
inline constexpr AnsiStringView kStatEnable = "cvl_tstat_enable";
inline constexpr AnsiStringView kStatAvInfo = "cvl_tstat_av_info_stats_enable";
inline constexpr AnsiStringView kDetectEnable = "cvl_security_detect_enable";
inline constexpr AnsiStringView kQenEnable = "cvl_qen_enable";
inline constexpr AnsiStringView kScanAvInfo = "cvl_qen_scan_av_info";
inline constexpr AnsiStringView kScanInstalled = "cvl_qen_scan_if_installed_and_started";
inline constexpr AnsiStringView kScanOutOfDate = "cvl_qen_scan_if_out_of_date";
inline constexpr AnsiStringView kScanFirewall = "cvl_qen_scan_if_fw_installed_and_started";
inline constexpr AnsiStringView kFailedAsUninstalled = "cvl_qen_handle_failed_as_uninstalled";
inline constexpr AnsiStringView kLegalAvCount = "cvl_qen_legal_av_count";
inline constexpr AnsiStringView kLegalAv = "cvl_qen_legal_av";  // numbered
inline constexpr AnsiStringView kPromptEnable = "cvl_qen_client_prompt_enable";
inline constexpr AnsiStringView kChangeTitle = "cvl_qen_change_title";
inline constexpr AnsiStringView kTitleText = "cvl_qen_title_text";
inline constexpr AnsiStringView kChangeContent = "cvl_qen_change_content";
inline constexpr AnsiStringView kContentText = "cvl_qen_content_text";
inline constexpr AnsiStringView kShowWebLink = "cvl_qen_show_web_link";
inline constexpr AnsiStringView kCustomUrl = "cvl_qen_custom_url";
inline constexpr AnsiStringView kRunRemoteApp = "cvl_qen_run_remote_app";
inline constexpr AnsiStringView kRemoteAppPath = "cvl_qen_remote_app_path";
inline constexpr AnsiStringView kOperation = "cvl_qen_opr";
inline constexpr AnsiStringView kQuarantineCrc = "cvl_qen_opr_quarantine_crc";
// The main section is shared with the client's other modules: only keys with this prefix are
// the module's own.
inline constexpr std::string_view kModulePrefix = "cvl_qen_";

// latentrule.ini
inline constexpr AnsiStringView kLatentSection = "QEN";
inline constexpr AnsiStringView kServiceRepair = "enable_service_repair";
inline constexpr AnsiStringView kServiceCount = "service_count";
inline constexpr AnsiStringView kService = "service";  // numbered

// avlist.ini and customavlist.ini: [config], then a section for each product.
inline constexpr AnsiStringView kListConfigSection = "config";
inline constexpr AnsiStringView kListCount = "count";
inline constexpr AnsiStringView kProductSection = "av";  // numbered
inline constexpr AnsiStringView kProductCrc = "crc";
inline constexpr AnsiStringView kProductName = "name";
inline constexpr AnsiStringView kKeywordCount = "keywordcount";
inline constexpr AnsiStringView kKeyword = "keyword";  // numbered

inline constexpr Key kMainKeys[] = {
    {kStatEnable},    {kStatAvInfo},    {kDetectEnable}, {kQenEnable},           {kScanAvInfo},
    {kScanInstalled}, {kScanOutOfDate}, {kScanFirewall}, {kFailedAsUninstalled}, {kLegalAvCount},
    {kLegalAv, true}, {kPromptEnable},  {kChangeTitle},  {kTitleText},           {kChangeContent},
    {kContentText},   {kShowWebLink},   {kCustomUrl},    {kRunRemoteApp},        {kRemoteAppPath},
    {kOperation},     {kQuarantineCrc}};
inline constexpr Key kLatentKeys[] = {{kServiceRepair}, {kServiceCount}, {kService, true}};
inline constexpr Key kListConfigKeys[] = {{kListCount}};
inline constexpr Key kProductKeys[] = {
    {kProductCrc}, {kProductName}, {kKeywordCount}, {kKeyword, true}};

}  // namespace policykeys
