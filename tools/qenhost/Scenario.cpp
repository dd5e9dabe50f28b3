/*
 * Turns the text of a scenario into typed machine lines and a flat list of steps. ScenarioWords
 * cuts a line into words that keep their quotes; ParseMachineLine picks a parser by the first
 * word, and small value readers fill the line's struct. ReadScenarioFile runs both over a file but
 * hands back text, so a machine line has been checked by the time it becomes a step. Nothing here
 * touches a machine or keeps state between calls.
 */
#include "tools/qenhost/Scenario.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Services.h"

namespace qenhost {

namespace {

// A whole number of the text in any base strtoll reads ("0x1000", "12"), in [low, high].
bool Number(const std::string& text, long long low, long long high, long long* value) {
  // strtoll on an empty text stops at the terminator, which the *end test would take for a fully
  // read 0.
  if (text.empty()) return false;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 0);
  // *end is the first character not read, so "12x" is refused. A number too long for long long
  // comes back as its nearest limit, which lies outside the ranges the callers give.
  if (*end || number < low || number > high) return false;
  *value = number;
  return true;
}

bool Unsigned(const std::string& text, uint32_t* value) {
  long long number = 0;
  if (!Number(text, 0, UINT32_MAX, &number)) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

bool Quoted(const std::string& text, std::string* inner) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  *inner = text.substr(1, text.size() - 2);
  return true;
}

bool ParseValue(const std::string& text, PropertyValue* value) {
  std::string inner;
  // Numbers up to UINT32_MAX are accepted and kept as the same 32 bits, so 0xFFFFFFFF becomes -1.
  long long number = 0;
  if (Quoted(text, &inner)) {
    *value = inner;
  } else if (text == "true" || text == "false") {
    *value = text == "true";
  } else if (text == "null") {
    *value = std::monostate{};
  } else if (Number(text, INT32_MIN, UINT32_MAX, &number)) {
    *value = static_cast<int32_t>(number);
  } else {
    return false;
  }
  return true;
}

// "YYYY-MM-DD" and an optional "hh:mm" or "hh:mm:ss" from words[at].
bool ParseTime(const std::vector<std::string>& words, size_t at, platform::SystemTime* time) {
  if (at >= words.size() || at + 2 < words.size()) return false;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // %c converts only when something follows the day, so "2024-01-01x" gives 4 and is refused.
  char tail = 0;
  if (std::sscanf(words[at].c_str(), "%4u-%2u-%2u%c", &year, &month, &day, &tail) != 3)
    return false;
  if (at + 1 < words.size()) {
    const int n =
        std::sscanf(words[at + 1].c_str(), "%2u:%2u:%2u%c", &hour, &minute, &second, &tail);
    if (n != 2 && n != 3) return false;
  }
  if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 59)
    return false;
  *time = platform::SystemTime{static_cast<uint16_t>(year),
                               static_cast<uint16_t>(month),
                               0,
                               static_cast<uint16_t>(day),
                               static_cast<uint16_t>(hour),
                               static_cast<uint16_t>(minute),
                               static_cast<uint16_t>(second),
                               0};
  return true;
}

// A word of a file that may hold anything, as a message can show it.
std::string Printable(const std::string& word) {
  std::string shown;
  // unsigned keeps bytes from 0x80 up out of the < 0x20 test, so UTF-8 passes through while an
  // escape byte shows as \x1b.
  for (const unsigned char c : word) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::optional<MachineLine> Fail(std::string* error, const char* reason) {
  *error = reason;
  return std::nullopt;
}

std::optional<MachineLine> ParseService(const std::vector<std::string>& w, std::string* error) {
  static const char kForm[] =
      "service NAME running|stopped|pending [auto|demand|disabled] "
      "[start=runs|fails:ERROR|pending]";
  if (w.size() < 3 || w.size() > 5) return Fail(error, kForm);
  ServiceLine line{w[1], 0, platform::kServiceAutoStart};
  if (w[2] == "running") {
    line.state = platform::kServiceRunning;
  } else if (w[2] == "stopped") {
    line.state = platform::kServiceStopped;
  } else if (w[2] == "pending") {
    line.state = platform::kServiceStartPending;
  } else {
    return Fail(error, kForm);
  }
  // The optional words come in any order, and a later one replaces an earlier one of its sort:
  // "auto disabled" ends as disabled.
  for (size_t i = 3; i < w.size(); ++i) {
    if (w[i] == "auto") {
      line.startType = platform::kServiceAutoStart;
    } else if (w[i] == "demand") {
      line.startType = platform::kServiceDemandStart;
    } else if (w[i] == "disabled") {
      line.startType = platform::kServiceDisabled;
    } else if (w[i] == "start=runs") {
      line.outcome = ServiceLine::kRuns;
    } else if (w[i] == "start=pending") {
      line.outcome = ServiceLine::kStaysPending;
    } else if (w[i].rfind("start=fails:", 0) == 0 && Unsigned(w[i].substr(12), &line.startError)) {
      // The prefix is 12 characters, so "start=fails:5" leaves "5" for startError; a missing or
      // bad number falls to the refusal below.
      line.outcome = ServiceLine::kFails;
    } else {
      return Fail(error, kForm);
    }
  }
  return line;
}

std::optional<MachineLine> ParseFail(const std::vector<std::string>& w, std::string* error) {
  static const char kForm[] = "fail OPERATION ERROR [times N] [after N] [always]";
  FailLine line;
  if (w.size() < 3 || !Unsigned(w[2], &line.error)) return Fail(error, kForm);
  // Not empty for words from ScenarioWords, which matters because an empty op means heal. Whether
  // the name is a known operation is left to the machine's Refuse.
  line.op = w[1];
  for (size_t i = 3; i < w.size(); ++i) {
    if (w[i] == "always") {
      line.always = true;
    } else if (w[i] == "times" && i + 1 < w.size() && Unsigned(w[i + 1], &line.times) &&
               line.times > 0) {
      // Steps over the number just used. "fail ReadFile 5 after 2 times 3" gives error 5, passing
      // 2 and times 3; without the skip the number would be taken for an option and refused.
      ++i;
    } else if (w[i] == "after" && i + 1 < w.size() && Unsigned(w[i + 1], &line.passing)) {
      ++i;
    } else {
      return Fail(error, kForm);
    }
  }
  return line;
}

std::optional<MachineLine> ParseRegistry(const std::vector<std::string>& w, std::string* error) {
  static const char kForm[] =
      "registry NAME dword N | date YYYY-MM-DD [hh:mm[:ss]] | string \"TEXT\" | none";
  if (w.size() < 3) return Fail(error, kForm);
  RegistryLine line;
  line.kind = RegistryLine::kNone;
  line.name = w[1];
  // Each branch joins the kind with its whole form, so "dword 5 6" matches none and ends in the
  // last test, which lets only a plain "none" through.
  if (w[2] == "dword" && w.size() == 4 && Unsigned(w[3], &line.dword)) {
    line.kind = RegistryLine::kDword;
  } else if (w[2] == "date" && ParseTime(w, 3, &line.date)) {
    line.kind = RegistryLine::kDate;
  } else if (w[2] == "string" && w.size() == 4 && Quoted(w[3], &line.text)) {
    line.kind = RegistryLine::kString;
  } else if (w[2] != "none" || w.size() != 3) {
    return Fail(error, kForm);
  }
  return line;
}

}  // namespace

std::vector<std::string> ScenarioWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool any = false;
  for (const char c : line) {
    if (c == '"') {
      // A quote may open inside a word, so NAME="a b" stays one word, and the quote is kept so
      // that ParseValue can tell a text from other values.
      quoted = !quoted;
      any = true;
      word += c;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
      // any is false between blanks, so runs of blanks and the '\r' of a CRLF file add no empty
      // words.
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

// Checks the form only, by the first word. AdvanceLine is the one alternative never made here.
std::optional<MachineLine> ParseMachineLine(const std::vector<std::string>& w, std::string* error) {
  if (w.empty()) return Fail(error, "an empty line");
  const std::string& kind = w[0];
  if (kind == "object") {
    if (w.size() < 3) return Fail(error, "object NAMESPACE CLASS NAME=VALUE...");
    ObjectLine line{w[1], w[2], {}};
    for (size_t i = 3; i < w.size(); ++i) {
      // The first "=" splits, so a quoted value may hold more of them, while a property without a
      // name is refused.
      const size_t equals = w[i].find('=');
      PropertyValue value;
      if (equals == std::string::npos || equals == 0 ||
          !ParseValue(w[i].substr(equals + 1), &value))
        return Fail(error,
                    "a property is NAME=VALUE, VALUE \"text\", true, false, null or a "
                    "32-bit integer");
      line.properties.push_back(Property{w[i].substr(0, equals), std::move(value)});
    }
    return line;
  }
  if (kind == "missing" || kind == "restore" || kind == "clear") {
    if (w.size() != 2) return Fail(error, "missing|restore|clear NAMESPACE");
    const NamespaceLine::Kind which = kind == "missing"   ? NamespaceLine::kMissing
                                      : kind == "restore" ? NamespaceLine::kRestore
                                                          : NamespaceLine::kClear;
    return NamespaceLine{which, w[1]};
  }
  if (kind == "firewall") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return Fail(error, "firewall on|off");
    return FirewallLine{w[1] == "on"};
  }
  if (kind == "service") return ParseService(w, error);
  if (kind == "fail") return ParseFail(w, error);
  if (kind == "heal") {
    if (w.size() != 1) return Fail(error, "heal takes nothing");
    return FailLine{};
  }
  if (kind == "clock") {
    ClockLine line{};
    if (!ParseTime(w, 1, &line.time)) return Fail(error, "clock YYYY-MM-DD [hh:mm[:ss]]");
    return line;
  }
  if (kind == "registry") return ParseRegistry(w, error);
  if (kind == "userkey") {
    UserKeyLine line{};
    if (w.size() != 2 || !Unsigned(w[1], &line.key)) return Fail(error, "userkey KEY");
    return line;
  }
  *error = "\"" + Printable(kind) + "\" is no step (--...) and no machine line";
  return std::nullopt;
}

std::optional<uint32_t> ParseDuration(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t unit = 1000;
  std::string digits = text;
  switch (text.back()) {
    case 's':
      digits.pop_back();
      break;
    case 'm':
      unit = 60 * 1000;
      digits.pop_back();
      break;
    case 'h':
      unit = 3600 * 1000;
      digits.pop_back();
      break;
    case 'd':
      unit = 86400 * 1000;
      digits.pop_back();
      break;
    default:
      break;
  }
  // Nine digits at most keep stoull from throwing and the product inside 64 bits: 999999999 days
  // are about 8.6e16 ms. A lone "s" has no digits left and is refused.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
      digits.size() > 9)
    return std::nullopt;
  const uint64_t ms = std::stoull(digits) * unit;
  // "49d" is 4233600000 ms and fits; "50d" is 4320000000 ms and does not.
  if (ms > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(ms);
}

bool ReadScenarioFile(const std::string& path, std::vector<std::string>* steps,
                      std::string* error) {
  std::error_code ignored;
  std::ifstream in(path);
  // A directory can open as a stream on Linux, so it is tested apart; the error_code overload
  // reports a failure through ignored instead of throwing.
  if (!in || std::filesystem::is_directory(path, ignored)) {
    *error = path + ": cannot read the scenario file";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // A UTF-8 byte order mark would stick to the first word and hide its "--" or its kind.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const std::vector<std::string> words = ScenarioWords(line);
    if (words.empty()) continue;
    std::string reason;
    if (words[0].rfind("--", 0) == 0) {
      // A folder or a scenario the file names is beside it, wherever qenhost runs.
      for (size_t i = 0; i < words.size(); ++i) {
        const bool named = i > 0 && (words[i - 1] == "--policy" || words[i - 1] == "--scenario");
        const std::filesystem::path given(words[i]);
        // With the scenario at runs/a.txt, "--policy p" names p inside runs; an absolute path
        // stays as written.
        steps->push_back(named && given.is_relative()
                             ? (std::filesystem::path(path).parent_path() / given).string()
                             : words[i]);
      }
    } else if (ParseMachineLine(words, &reason)) {
      // The parsed line was only a check. Quotes are still on the words, so single blanks between
      // them are enough for ScenarioWords to cut the text the same way again.
      std::string text = words[0];
      for (size_t i = 1; i < words.size(); ++i) text += " " + words[i];
      steps->push_back("--machine");
      steps->push_back(text);
    } else {
      *error = path + ":" + std::to_string(number) + ": " + reason;
      // The steps of earlier lines are already in *steps and stay there.
      return false;
    }
  }
  return true;
}

std::string ClockText(const platform::SystemTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace qenhost
