#include "policy/PolicyIniFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/text/TextConvert.h"
#include "platform/LastError.h"

namespace {

// ASCII reads as the same units in every ANSI code page: such a text is widened, not converted.
bool IsAscii(corvalelib::AnsiStringView text) {
  // Eight bytes at a time: the keywords of a list are read through here.
  uint64_t high = 0;  // every byte's bits
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof(word));
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080u) == 0;
}

std::u16string Wide(corvalelib::AnsiStringView text) {
  return IsAscii(text) ? std::u16string(text.begin(), text.end()) : corvalelib::AnsiToWide(text);
}

// memcmp(a, b, n) == 0 for the short names of keys, in a few loads instead of a call: a walk
// compares every key of a section.
bool SameBytes(const char* a, const char* b, size_t n) {
  const auto same = [a, b, n]<class Word>(Word) {
    Word a0, b0, a1, b1;
    std::memcpy(&a0, a, sizeof(Word));
    std::memcpy(&b0, b, sizeof(Word));
    std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
    return a0 == b0 && a1 == b1;
  };
  if (n < 4) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  if (n <= 8) return same(uint32_t{});
  if (n <= 16) return same(uint64_t{});
  return std::memcmp(a, b, n) == 0;
}

// NumberedKey, given here so that a walk of the keys calls nothing for each of them.
inline bool IsNumberedKey(std::string_view key, std::string_view prefix, uint32_t* number) {
  // "%u" writes at most 10 digits, and no leading zero.
  if (key.size() <= prefix.size() || key.size() - prefix.size() > 10) return false;
  if (!SameBytes(key.data(), prefix.data(), prefix.size())) return false;
  const std::string_view digits = key.substr(prefix.size());
  if (digits.size() == 1) {
    // Most numbered keys of a file: one digit.
    const auto digit = static_cast<unsigned char>(digits[0] - '0');
    *number = digit;
    return digit <= 9;
  }
  if (digits[0] == '0') return false;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

bool NumberedKey(std::string_view key, std::string_view prefix, uint32_t* number) {
  return IsNumberedKey(key, prefix, number);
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
  return Text(section ? corvalelib::IniDocument::FindEntry(*section, key) : nullptr);
}

uint32_t CPolicyIniFile::Number(const corvalelib::IniEntry* entry) {
  return entry ? corvalelib::IniDocument::GetInt(*entry) : 0;
}

std::u16string CPolicyIniFile::Text(const corvalelib::IniEntry* entry) {
  return entry ? Wide(entry->Value()) : std::u16string();
}

void CPolicyIniFile::WalkKeys(const corvalelib::IniSection* section,
                              std::span<const corvalelib::AnsiStringView> names,
                              std::span<const corvalelib::IniEntry*> found,
                              std::string_view prefix) const {
  std::fill(found.begin(), found.end(), nullptr);
  numbered.clear();
  if (!section) return;
  // A look-up finds the one key whose folded name is the name, which the walk compares with.
  for (const auto* key = section->Keys().First(); key; key = key->nextInOrder) {
    const std::string_view name = key->KeyView();
    const auto* entry = static_cast<const corvalelib::IniEntry*>(key);
    uint32_t number;
    if (IsNumberedKey(name, prefix, &number)) {
      numbered.emplace_back(number, entry);
      continue;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      if (name.size() == names[i].size() && SameBytes(name.data(), names[i].data(), name.size()))
        found[i] = entry;
    }
  }
}

uint32_t CPolicyIniFile::AppendWalkedTexts(uint32_t count, corvalelib::AnsiStringView* ascii,
                                           std::u16string* wide) const {
  KeepNumbersBelow(count);
  return AppendNumbered(ascii, wide);
}

void CPolicyIniFile::FindNumbered(const corvalelib::IniSection* found, std::string_view prefix,
                                  uint32_t count) const {
  numbered.clear();
  if (found) {
    for (const auto* key = found->Keys().First(); key; key = key->nextInOrder) {
      uint32_t number;
      if (IsNumberedKey(key->KeyView(), prefix, &number))
        numbered.emplace_back(number, static_cast<const corvalelib::IniEntry*>(key));
    }
  }
  KeepNumbersBelow(count);
}

void CPolicyIniFile::KeepNumbersBelow(uint32_t count) const {
  std::erase_if(numbered, [count](const auto& key) { return key.first >= count; });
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

std::vector<const corvalelib::IniSection*> CPolicyIniFile::NumberedSections(std::string_view prefix,
                                                                            uint32_t count) const {
  std::vector<const corvalelib::IniSection*> sections(count, nullptr);
  // A look-up finds the one section whose folded name is the name, which the walk compares with.
  for (const auto* node = document.Sections().First(); node; node = node->nextInOrder) {
    uint32_t number;
    if (IsNumberedKey(node->KeyView(), prefix, &number) && number < count)
      sections[number] = static_cast<const corvalelib::IniSection*>(node);
  }
  return sections;
}

std::vector<uint32_t> CPolicyIniFile::NumberedNumbers(const corvalelib::IniSection* section,
                                                      std::string_view prefix,
                                                      uint32_t count) const {
  FindNumbered(section, prefix, count);
  std::vector<uint32_t> numbers(count, 0);
  for (const auto& [number, entry] : numbered) numbers[number] = Number(entry);
  return numbers;
}

uint32_t CPolicyIniFile::AppendNumbered(corvalelib::AnsiStringView* ascii,
                                        std::u16string* wide) const {
  joined.clear();
  uint32_t found = 0;
  for (const auto& [number, entry] : numbered) {
    const corvalelib::AnsiStringView value = entry->Value();
    if (value.empty()) continue;
    // With the NUL that ends it in the document.
    joined.append(value.data(), value.size() + 1);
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
