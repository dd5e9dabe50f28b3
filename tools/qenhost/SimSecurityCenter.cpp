#include "tools/qenhost/SimSecurityCenter.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/text/TextConvert.h"
#include "platform/Automation.h"
#include "platform/CodePage.h"
#include "platform/sim/Sim.h"

namespace qenhost {

namespace {

std::u16string Wide(const std::string& utf8) {
  return corvalelib::CodePageToWide(platform::kCodePageUtf8, utf8);
}

// The words of a line: blanks separate them, except inside double quotes.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool any = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
      word += c;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else if (!quoted && c == '#') {
      break;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

bool ParseValue(const std::string& text, sim::WmiValue* value) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    *value = Wide(text.substr(1, text.size() - 2));
  } else if (text == "true" || text == "false") {
    *value = text == "true";
  } else if (text == "null") {
    *value = std::monostate{};
  } else {
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end || number < INT32_MIN || number > UINT32_MAX) return false;
    *value = static_cast<int32_t>(number);
  }
  return true;
}

bool ParseLine(const std::vector<std::string>& words) {
  if (words[0] == "firewall" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
    sim::SetFirewallEnabled(words[1] == "on" ? platform::kVariantTrue : platform::kVariantFalse);
    return true;
  }
  if (words[0] == "missing" && words.size() == 2) {
    sim::RemoveWmiNamespace(Wide(words[1]));
    return true;
  }
  if (words[0] != "object" || words.size() < 3) return false;
  sim::WmiObject object;
  for (size_t i = 3; i < words.size(); ++i) {
    const size_t equals = words[i].find('=');
    sim::WmiValue value;
    if (equals == std::string::npos || equals == 0 ||
        !ParseValue(words[i].substr(equals + 1), &value))
      return false;
    object.push_back(sim::WmiProperty{Wide(words[i].substr(0, equals)), std::move(value)});
  }
  sim::AddWmiObject(Wide(words[1]), Wide(words[2]), std::move(object));
  return true;
}

}  // namespace

bool LoadSimSecurityCenter(const std::string& path, std::FILE* err) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(err, "qenhost: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::vector<std::string> words = Words(line);
    if (!words.empty() && !ParseLine(words)) {
      std::fprintf(err, "qenhost: %s:%d: cannot read \"%s\"\n", path.c_str(), number, line.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace qenhost
