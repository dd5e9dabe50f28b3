#include "policy/PolicyIniFile.h"

#include <algorithm>
#include <utility>

#include "common/text/TextConvert.h"
#include "platform/LastError.h"

namespace {

// ASCII reads as the same units in every ANSI code page: such a text is widened, not converted.
bool IsAscii(corvalelib::AnsiStringView text) {
  unsigned char high = 0;  // every byte's bits
  for (const char c : text) high |= static_cast<unsigned char>(c);
  return high < 0x80;
}

std::u16string Wide(corvalelib::AnsiStringView text) {
  return IsAscii(text) ? std::u16string(text.begin(), text.end()) : corvalelib::AnsiToWide(text);
}

}  // namespace

bool NumberedKey(std::string_view key, std::string_view prefix, uint32_t* number) {
  if (!key.starts_with(prefix)) return false;
  const std::string_view digits = key.substr(prefix.size());
  // "%u" writes no leading zero and at most 10 digits.
  if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && digits.size() > 1)) {
    return false;
  }
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

CPolicyIniFile::CPolicyIniFile(const char16_t* path, PolicyFileObserver* observer) {
  const char16_t* given = path ? path : u"";
  if (observer) observer->OnFileStart(given);
  document.LoadFile(std::u16string_view(given), observer);
  if (observer) observer->OnFileRead(given, document);
}

CPolicyIniFile::~CPolicyIniFile() {
  const uint32_t error = platform::GetLastError();
  document.Clear();
  platform::SetLastError(error);
}

bool CPolicyIniFile::IsLoaded() const { return document.IsLoaded(); }

const corvalelib::IniSection* CPolicyIniFile::Section(corvalelib::AnsiStringView name) const {
  return document.FindSection(name);
}

uint32_t CPolicyIniFile::Number(corvalelib::AnsiStringView section,
                                corvalelib::AnsiStringView key) const {
  return Number(Section(section), key);
}

uint32_t CPolicyIniFile::Number(const corvalelib::IniSection* section,
                                corvalelib::AnsiStringView key) const {
  return section ? corvalelib::IniDocument::GetInt(*section, key) : 0;
}

std::u16string CPolicyIniFile::Text(corvalelib::AnsiStringView section,
                                    corvalelib::AnsiStringView key) const {
  return Text(Section(section), key);
}

std::u16string CPolicyIniFile::Text(const corvalelib::IniSection* section,
                                    corvalelib::AnsiStringView key) const {
  const corvalelib::IniEntry* entry =
      section ? corvalelib::IniDocument::FindEntry(*section, key) : nullptr;
  return entry ? Wide(entry->Value()) : std::u16string();
}

void CPolicyIniFile::FindNumbered(const corvalelib::IniSection* found, std::string_view prefix,
                                  uint32_t count) const {
  numbered.clear();
  if (found) {
    for (const auto* key = found->Keys().First(); key; key = key->nextInOrder) {
      uint32_t number;
      if (NumberedKey(key->KeyView(), prefix, &number) && number < count)
        numbered.emplace_back(number, static_cast<const corvalelib::IniEntry*>(key));
    }
  }
  // Folded keys are unique in a section, so no two have the same number. A file mostly lists
  // them in order already.
  const auto byNumber = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(numbered.begin(), numbered.end(), byNumber))
    std::sort(numbered.begin(), numbered.end(), byNumber);
}

std::vector<std::u16string> CPolicyIniFile::NumberedTexts(corvalelib::AnsiStringView section,
                                                          std::string_view prefix,
                                                          uint32_t count) const {
  FindNumbered(Section(section), prefix, count);
  std::vector<std::u16string> texts;
  texts.reserve(numbered.size());
  for (const auto& [number, entry] : numbered) texts.push_back(Wide(entry->Value()));
  return texts;
}

uint32_t CPolicyIniFile::AppendNumberedTexts(const corvalelib::IniSection* section,
                                             std::string_view prefix, uint32_t count,
                                             corvalelib::AnsiStringView* ascii,
                                             std::u16string* wide) const {
  FindNumbered(section, prefix, count);
  joined.clear();
  uint32_t found = 0;
  for (const auto& [number, entry] : numbered) {
    const corvalelib::AnsiStringView value = entry->Value();
    if (value.empty()) continue;
    joined.append(value).push_back('\0');
    ++found;
  }
  *ascii = {};
  if (IsAscii(joined)) {
    *ascii = joined;
    return found;
  }
  // A code page gives at most a unit a byte.
  wide->reserve(wide->size() + joined.size());
  uint32_t appended = 0;
  for (const auto& [number, entry] : numbered) {
    const size_t before = wide->size();
    corvalelib::AppendAnsiToWide(entry->Value(), wide);
    if (wide->size() == before) continue;
    wide->push_back(u'\0');
    ++appended;
  }
  return appended;
}
