/*
 * Turns what the policy parsers report while they read into one growing list of warnings. A path
 * is registered with Expect before it is read; OnFileStart then sets the current file and resets
 * the per-file state, the line callbacks warn at once or store repeats, and OnFileRead compares
 * the finished document with the key tables and the counts for that file's role. CheckRecord
 * belongs after the parsers have filled the record, and judges the policy as a whole. Every
 * warning is stamped with the file name held at that moment, so the order of these calls decides
 * which file it is listed under.
 */
#include "tools/qenhost/PolicyLint.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <string_view>

#include "common/ini/IniDocument.h"
#include "module/ModuleBase.h"
#include "policy/PolicyKeys.h"
#include "tools/qenhost/HostSession.h"

namespace qenhost {

namespace {

using policykeys::Key;

// Accepts a char view with any traits, so that the ini library's view type and std::string_view
// both become an ordinary string. It copies by length and needs no terminating null.
template <class Traits>
std::string Plain(std::basic_string_view<char, Traits> text) {
  return std::string(text.data(), text.size());
}

// A header's name or a line without its line break, as an administrator wrote it.
std::string Shown(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return Plain(text);
}

std::string Numbered(std::string_view prefix, uint32_t number) {
  return Plain(prefix) + std::to_string(number);
}

// A plain key must match byte for byte, while a numbered one is left to NumberedKey. The parsed
// number is dropped: a key numbered past its count is still known here, and CheckCounts reports
// it.
bool IsKnown(std::string_view key, std::span<const Key> keys) {
  for (const Key& known : keys) {
    const std::string_view name(known.name.data(), known.name.size());
    uint32_t number;
    if (known.numbered ? NumberedKey(key, name, &number) : key == name) return true;
  }
  return false;
}

// The known key nearest the misspelt one; a numbered key is compared with its prefix and the
// misspelt key's digits.
std::string Nearest(std::string_view key, std::span<const Key> keys) {
  // For "Nmae12" the last non-digit is at index 3, so digits is 6 - 4 = 2. With an empty or
  // all-digit key find_last_not_of returns npos, and npos + 1 wraps to 0, which makes the whole
  // key count as digits.
  const size_t digits = key.size() - (key.find_last_not_of("0123456789") + 1);
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const Key& known : keys) {
    std::string name = Plain(known.name);
    // Borrowing the misspelt key's digits keeps the number from adding to the distance: prefix
    // "Name" is compared as "Name12". Without digits a 0 is appended, so that the suggestion is
    // still a complete key.
    if (known.numbered) name += digits ? Plain(key.substr(key.size() - digits)) : "0";
    const size_t distance = EditDistance(key, name);
    // Strictly less, so on a tie the key that comes first in the table is suggested.
    if (distance < bestDistance) bestDistance = distance, best = name;
  }
  return best;
}

// The keys `prefix<n>` of a section, n below `count` and from `count` on.
struct NumberedCount {
  uint32_t below = 0;
  uint32_t beyond = 0;
};
NumberedCount CountNumbered(const corvalelib::IniSection* section, std::string_view prefix,
                            uint32_t count) {
  NumberedCount counted;
  // A missing section counts as one without numbered keys.
  if (!section) return counted;
  for (const auto* key = section->Keys().First(); key; key = key->nextInOrder) {
    uint32_t number;
    // Numbering starts at 0, so with a count of 3 the number 2 is below and 3 is already beyond.
    if (NumberedKey(key->KeyView(), prefix, &number))
      ++(number < count ? counted.below : counted.beyond);
  }
  return counted;
}

// A drive and a backslash, or a UNC share: what Windows starts from no current folder.
bool IsAbsoluteWindowsPath(const std::u16string& path) {
  // The size test guards the indexing, and | 0x20 folds an ASCII capital to its small letter.
  // "C:app.exe" fails for want of a separator: Windows resolves it against the current folder of
  // that drive.
  if (path.size() >= 3 && ((path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z') &&
      path[1] == u':' && (path[2] == u'\\' || path[2] == u'/'))
    return true;
  return path.size() >= 3 && path[0] == u'\\' && path[1] == u'\\' && path[2] != u'\\';
}

}  // namespace

// Keeps a single row of the distance table: after round i, row[j] is the distance between the
// first i bytes of a and the first j bytes of b. For "ab" and "b" the row goes from 0 1 to 1 1 to
// 2 1, and the last cell gives 1.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old cell must be saved before it is overwritten, because it is the diagonal neighbour
      // of the next column.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The path is the lookup key for the callbacks and must equal, character for character, the one
// the reader reports. Otherwise the role is unknown and the key and count checks do not run.
// Registering a path again replaces its entry.
void PolicyLint::Expect(const std::u16string& path, const std::string& name, PolicyFileRole role) {
  expected[path] = {name, role};
}

void PolicyLint::Warn(uint32_t line, const char* code, std::string message) {
  warnings.push_back({file, line, code, std::move(message)});
}

// An unregistered file is listed under its full path. Clearing the repeats and the flag here keeps
// one file's findings from being reported under the next.
void PolicyLint::OnFileStart(const char16_t* path) {
  const auto found = expected.find(path);
  file = found == expected.end() ? ToUtf8(path) : found->second.name;
  repeats.clear();
  sawOutsideLine = false;
}

void PolicyLint::OnLineOutsideSection(uint32_t line, std::string_view text) {
  // The lines after the first go with it: one cause hides them all.
  if (sawOutsideLine) return;
  sawOutsideLine = true;
  const std::string shown = Shown(text);
  // Shown trims only line breaks, so the three mark bytes are still at the front of the text and
  // substr(3) cannot run past its end.
  if (text.starts_with("\xEF\xBB\xBF")) {
    Warn(line, "byte-order-mark",
         "a UTF-8 byte-order mark starts the file: the reader takes \"" + shown.substr(3) +
             "\" for no section header and drops the line; save the file without a BOM");
  } else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    Warn(line, "byte-order-mark",
         "the file is UTF-16: the reader reads ANSI text and finds no section in it; save it in "
         "the ANSI code page");
  } else {
    Warn(line, "outside-section",
         "\"" + shown +
             "\" comes before any section header: the reader drops it and every line up to the "
             "first header");
  }
}

void PolicyLint::OnSection(uint32_t line, std::string_view name) {
  // The reader ends a name at a "]" only right before the line break.
  const size_t close = name.find(']');
  if (close == std::string_view::npos) return;
  Warn(line, "section-header",
       "something follows \"]\" in the header of [" + Plain(name.substr(0, close)) +
           "]: the reader names the section \"" + Shown(name) +
           "\", so its keys are not found under [" + Plain(name.substr(0, close)) +
           "]; remove what follows \"]\"");
}

void PolicyLint::OnRepeatedKey(uint32_t line, std::string_view section, std::string_view key,
                               std::string_view value) {
  // Stored as copies and reported later: which value the reader kept can only be looked up in the
  // finished document, which OnFileRead receives.
  repeats.push_back({line, Plain(section), Plain(key), Plain(value)});
}

void PolicyLint::OnFileRead(const char16_t* path, const corvalelib::IniDocument& document) {
  const auto found = expected.find(path);
  const PolicyFileRole role =
      found == expected.end() ? PolicyFileRole::kUnknown : found->second.role;
  // Done before the IsLoaded test, so repeats are reported even for a document that did not load.
  for (const Repeat& repeat : repeats) {
    const corvalelib::IniEntry* kept =
        document.FindEntry(corvalelib::AnsiStringView(repeat.section.data(), repeat.section.size()),
                           corvalelib::AnsiStringView(repeat.key.data(), repeat.key.size()));
    Warn(repeat.line, "repeated-key",
         "[" + Shown(repeat.section) + "] " + repeat.key +
             " is set again: the reader keeps the "
             "first value \"" +
             (kept ? Plain(kept->Value()) : std::string()) + "\" and ignores \"" + repeat.value +
             "\"");
  }
  repeats.clear();
  // An unloaded document would otherwise draw missing-section warnings that say nothing about its
  // text.
  if (!document.IsLoaded()) return;
  CheckKeys(document, role);
  CheckCounts(document, role);
}

void PolicyLint::CheckKeys(const corvalelib::IniDocument& document, PolicyFileRole role) {
  auto check = [&](const corvalelib::IniSection* section, std::span<const Key> keys,
                   bool moduleKeysOnly) {
    // The null comes from required, which has already warned, so a missing section gives one
    // warning and no more.
    if (!section) return;
    for (const auto* key = section->Keys().First(); key; key = key->nextInOrder) {
      const std::string_view name = key->KeyView();
      // The other modules' keys share the main section.
      if (moduleKeysOnly && !name.starts_with(policykeys::kModulePrefix)) continue;
      if (IsKnown(name, keys)) continue;
      Warn(0, "unknown-key",
           "[" + Shown(Plain(section->Name())) + "] " + Plain(name) +
               " is no key the module reads; nearest known key: " + Nearest(name, keys));
    }
  };
  // Without its section a file reads as all zeros: no error, no log line.
  auto required = [&](corvalelib::AnsiStringView name, const char* effect) {
    const corvalelib::IniSection* section = document.FindSection(name);
    if (!section) Warn(0, "missing-section", "no [" + Plain(name) + "] section: " + effect);
    return section;
  };
  switch (role) {
    case PolicyFileRole::kMainPolicy:
      // The last argument limits the check to keys with the module's prefix; the other roles pass
      // false and have each key of their section checked.
      check(required(policykeys::kMainSection,
                     "every setting reads as 0, so detection and the daily report are off"),
            policykeys::kMainKeys, true);
      break;
    case PolicyFileRole::kLatentRules:
      check(required(policykeys::kLatentSection, "service repair is off"), policykeys::kLatentKeys,
            false);
      break;
    case PolicyFileRole::kAvList:
    case PolicyFileRole::kCustomAvList: {
      check(required(policykeys::kListConfigSection, "its count reads as 0: the list is empty"),
            policykeys::kListConfigKeys, false);
      const std::string_view prefix(policykeys::kProductSection.data(),
                                    policykeys::kProductSection.size());
      for (const auto* section = document.Sections().First(); section;
           section = section->nextInOrder) {
        uint32_t number;
        // The number is not compared with the count here, so the keys of a product section that
        // the list ignores are still checked for spelling.
        if (NumberedKey(section->KeyView(), prefix, &number))
          check(static_cast<const corvalelib::IniSection*>(section), policykeys::kProductKeys,
                false);
      }
      break;
    }
    default:
      break;
  }
}

void PolicyLint::CheckCounts(const corvalelib::IniDocument& document, PolicyFileRole role) {
  // A count key against the numbered keys of the same section.
  auto keys = [&](corvalelib::AnsiStringView sectionName, corvalelib::AnsiStringView countKey,
                  corvalelib::AnsiStringView prefix) {
    const corvalelib::IniSection* section = document.FindSection(sectionName);
    // Without a count key there is nothing to compare, and the section is passed over.
    if (!section || !document.FindEntry(sectionName, countKey)) return;
    const uint32_t count = document.GetInt(sectionName, countKey);
    const std::string_view p(prefix.data(), prefix.size());
    const NumberedCount counted = CountNumbered(section, p, count);
    const std::string where =
        "[" + Shown(Plain(section->Name())) + "] " + Plain(countKey) + "=" + std::to_string(count);
    // With count 3 and the keys N0, N2 and N5, below is 2 and beyond is 1, so both warnings
    // appear. Below can only be less than a count of at least 1, so count - 1 in the message does
    // not wrap.
    if (counted.below < count)
      Warn(0, "count-over-entries",
           where + " but only " + std::to_string(counted.below) + " of " + Numbered(p, 0) + ".." +
               Numbered(p, count - 1) + " are in the file");
    if (counted.beyond > 0)
      Warn(0, "entries-beyond-count",
           where + ": " + std::to_string(counted.beyond) + " " + Plain(p) +
               "N key(s) numbered from the count on are ignored");
  };
  switch (role) {
    case PolicyFileRole::kMainPolicy:
      keys(policykeys::kMainSection, policykeys::kLegalAvCount, policykeys::kLegalAv);
      break;
    case PolicyFileRole::kLatentRules:
      keys(policykeys::kLatentSection, policykeys::kServiceCount, policykeys::kService);
      break;
    case PolicyFileRole::kAvList:
    case PolicyFileRole::kCustomAvList: {
      const uint32_t count =
          document.GetInt(policykeys::kListConfigSection, policykeys::kListCount);
      const std::string prefix = Plain(policykeys::kProductSection);
      uint32_t present = 0;
      for (const auto* section = document.Sections().First(); section;
           section = section->nextInOrder) {
        uint32_t number;
        if (!NumberedKey(section->KeyView(), prefix, &number)) continue;
        if (number >= count) {
          Warn(0, "entries-beyond-count",
               "[" + Plain(section->KeyView()) + "] is numbered from [config] count=" +
                   std::to_string(count) + " on: the list ignores it");
          // Skips the keyword count of a section that the list ignores anyway, and keeps it out of
          // present.
          continue;
        }
        ++present;
        // The view passed to keys points into this string, which therefore has to live until the
        // call returns.
        const std::string name = Plain(section->KeyView());
        keys(corvalelib::AnsiStringView(name.data(), name.size()), policykeys::kKeywordCount,
             policykeys::kKeyword);
      }
      if (present < count)
        Warn(0, "count-over-entries",
             "[config] count=" + std::to_string(count) + " but only " + std::to_string(present) +
                 " of the sections [" + Numbered(prefix, 0) + "]..[" + Numbered(prefix, count - 1) +
                 "] are in the file");
      break;
    }
    default:
      break;
  }
}

void PolicyLint::CheckRecord(const CQENPolicy& policy) {
  // An empty file name marks the warnings that follow as being about the policy as a whole.
  file.clear();
  for (uint32_t crc : policy.legalAvCrcs) {
    if (!policy.supportedAvList.contains(crc))
      Warn(0, "legal-crc-unlisted",
           "legal CRC " + std::to_string(crc) + " is in no antivirus list: it matches no product");
  }
  // Asking the module for its limits keeps the warnings in step with what its requests accept.
  const corvalelib::CorvaleModule::TextLimits limits =
      corvalelib::CorvaleModule::RequestTextLimits();
  struct Field {
    corvalelib::AnsiStringView key;
    const std::u16string& text;
  };
  const Field dialog[] = {{policykeys::kTitleText, policy.titleText},
                          {policykeys::kContentText, policy.contentText},
                          {policykeys::kCustomUrl, policy.webLinkUrl}};
  size_t dialogChars = 0;
  for (const Field& field : dialog) {
    // Each field counts only up to its own limit, since the rest is cut already. If the field
    // limit were 100 and the total 250, lengths of 120, 90 and 80 would add up to 270 and give
    // both kinds of warning.
    dialogChars += std::min(field.text.size(), limits.dialogFieldChars);
    if (field.text.size() > limits.dialogFieldChars)
      Warn(0, "text-cut",
           Plain(field.key) + " has " + std::to_string(field.text.size()) +
               " characters: the notification dialog shows the first " +
               std::to_string(limits.dialogFieldChars));
  }
  // Escaping never makes a text shorter: past this the request cuts the fields for certain.
  if (dialogChars > limits.dialogEscapedChars)
    Warn(0, "text-cut",
         "the dialog's title, content and address have " + std::to_string(dialogChars) +
             " characters before escaping, more than the " +
             std::to_string(limits.dialogEscapedChars) + " its request holds: they are cut");
  const std::u16string& app = policy.remoteAppPath;
  // An empty path is not checked at all. For others the two tests are independent, so a short
  // relative path can draw both warnings; the length limits themselves are still accepted.
  if (!app.empty()) {
    const std::string key = Plain(policykeys::kRemoteAppPath);
    if (!IsAbsoluteWindowsPath(app))
      Warn(0, "remote-app-path",
           key + " \"" + ToUtf8(app) +
               "\" is not an absolute path: the program is looked for relative to a folder the "
               "policy does not choose");
    if (app.size() < limits.remoteAppMinChars || app.size() > limits.remoteAppMaxChars)
      Warn(0, "remote-app-refused",
           key + " has " + std::to_string(app.size()) + " characters: the request takes " +
               std::to_string(limits.remoteAppMinChars) + " to " +
               std::to_string(limits.remoteAppMaxChars) + " and refuses this one");
  }
}

}  // namespace qenhost
