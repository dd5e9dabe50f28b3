// The warnings of qenhost check: where a policy that looks right will not work as meant. The
// lint watches the module's own parsers read the files (what the reader dropped, the document
// the parser then read) and looks at the record they filled; it reads no file itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "policy/ConfigParser.h"
#include "policy/PolicyFiles.h"
#include "policy/PolicyIniFile.h"

namespace qenhost {

struct LintWarning {
  std::string file;  // the file's name; empty for the policy as a whole
  uint32_t line;     // 0: not one line
  std::string code;  // stable, for a pipeline: docs/policy-check.md
  std::string message;
};

class PolicyLint : public PolicyFileObserver {
 public:
  // Each file the check hands to the parsers, with its role.
  void Expect(const std::u16string& path, const std::string& name, PolicyFileRole role);
  // What the parsed record holds that a request or a list will not take as written.
  void CheckRecord(const CQENPolicy& policy);
  const std::vector<LintWarning>& Warnings() const { return warnings; }

  void OnFileStart(const char16_t* path) override;
  void OnFileRead(const char16_t* path, const corvalelib::IniDocument& document) override;
  void OnLineOutsideSection(uint32_t line, std::string_view text) override;
  void OnSection(uint32_t line, std::string_view name) override;
  void OnRepeatedKey(uint32_t line, std::string_view section, std::string_view key,
                     std::string_view value) override;

 private:
  struct Expected {
    std::string name;
    PolicyFileRole role;
  };
  struct Repeat {
    uint32_t line;
    std::string section, key, value;
  };
  void Warn(uint32_t line, const char* code, std::string message);
  void CheckKeys(const corvalelib::IniDocument& document, PolicyFileRole role);
  void CheckCounts(const corvalelib::IniDocument& document, PolicyFileRole role);

  std::map<std::u16string, Expected> expected;
  std::string file;  // of the file being read
  std::vector<Repeat> repeats;
  bool sawOutsideLine = false;
  std::vector<LintWarning> warnings;
};

// Levenshtein's distance between two texts, in bytes.
size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace qenhost
