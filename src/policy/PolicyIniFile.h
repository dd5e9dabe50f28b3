// One policy INI file as the policy parsers read it: opened from a wide path, numbers as the
// reader gives them, texts converted from the ANSI code page. The only place of the policy
// subsystem that calls the INI reader and the text conversions.
//
//   CPolicyIniFile file(path);
//   if (file.IsLoaded()) opr = file.Number("group0", "cvl_qen_opr");
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ini/IniDocument.h"
#include "common/text/NarrowString.h"

// Sees each policy file as the reader read it, for a policy check: what the reader dropped while
// parsing, then the document the parser goes on to read.
class PolicyFileObserver : public corvalelib::IniReadObserver {
 public:
  // Before the file is read.
  virtual void OnFileStart(const char16_t* path) = 0;
  // After it is read, loaded or not.
  virtual void OnFileRead(const char16_t* path, const corvalelib::IniDocument& document) = 0;
};

// Whether the folded key is the prefix and a number written as "%u" writes it (no leading
// zero), as a loop over the numbers names its keys.
bool NumberedKey(std::string_view key, std::string_view prefix, uint32_t* number);

class CPolicyIniFile {
 public:
  // Reads the file into a fresh document, opened by its wide path: a folder named outside the
  // ANSI code page is read too.
  explicit CPolicyIniFile(const char16_t* path, PolicyFileObserver* observer = nullptr);
  // Clears the document, keeping the thread's last-error value for the parser's caller.
  ~CPolicyIniFile();
  CPolicyIniFile(const CPolicyIniFile&) = delete;
  CPolicyIniFile& operator=(const CPolicyIniFile&) = delete;

  // False for a missing or unreadable file.
  bool IsLoaded() const;
  // The section, for reading many of its keys with one look-up of it; null when absent. Each
  // reader below also takes it instead of the section's name, a null one as an absent section.
  const corvalelib::IniSection* Section(corvalelib::AnsiStringView name) const;
  // 0 when the key is absent, empty or no number.
  uint32_t Number(corvalelib::AnsiStringView section, corvalelib::AnsiStringView key) const;
  uint32_t Number(const corvalelib::IniSection* section, corvalelib::AnsiStringView key) const;
  // The value converted from the ANSI code page (ASCII only widened); empty when the key is
  // absent.
  std::u16string Text(corvalelib::AnsiStringView section, corvalelib::AnsiStringView key) const;
  std::u16string Text(const corvalelib::IniSection* section, corvalelib::AnsiStringView key) const;
  // Text() of each key prefix0, prefix1, ... below prefix<count> (plain decimal) that the
  // section holds, in the order of their numbers. The keys the file has decide the cost, not
  // the count it claims. The prefix is in lower case.
  std::vector<std::u16string> NumberedTexts(corvalelib::AnsiStringView section,
                                            std::string_view prefix, uint32_t count) const;
  // Section() of each name prefix0 ... prefix<count - 1>, null for an absent one: one walk of
  // the sections instead of a look-up of each. The prefix is in lower case.
  std::vector<const corvalelib::IniSection*> NumberedSections(std::string_view prefix,
                                                              uint32_t count) const;
  // Number() of each key prefix0 ... prefix<count - 1>, 0 for an absent one: one walk of the
  // section's keys instead of a look-up of each.
  std::vector<uint32_t> NumberedNumbers(const corvalelib::IniSection* section,
                                        std::string_view prefix, uint32_t count) const;

  // For a reader of most of a section's keys, one walk of them instead of a look-up of each:
  // found[i] becomes the entry of names[i] (folded, so lower case), null when the section has
  // no such key, and the keys prefix<N> of any number N are kept for AppendWalkedTexts, until
  // the next walk or numbered read of this file. The prefix is in lower case, and no name is the
  // prefix followed by a number.
  void WalkKeys(const corvalelib::IniSection* section,
                std::span<const corvalelib::AnsiStringView> names,
                std::span<const corvalelib::IniEntry*> found, std::string_view prefix) const;
  // The texts of the numbered keys below count that the last WalkKeys found, in the order of
  // their numbers, the empty ones left out, each ended by a NUL (no value holds one): when every
  // one is ASCII, which every ANSI code page reads as the same units, they are not converted and
  // ascii views their bytes, valid until the next call; else each is converted on its own and
  // appended to wide, with room made at once. How many there are.
  uint32_t AppendWalkedTexts(uint32_t count, corvalelib::AnsiStringView* ascii,
                             std::u16string* wide) const;
  // Number() and Text() of an entry found so; null for an absent key.
  static uint32_t Number(const corvalelib::IniEntry* entry);
  static std::u16string Text(const corvalelib::IniEntry* entry);

 private:
  // The entries of the numbered keys into numbered, in the order of their numbers.
  void FindNumbered(const corvalelib::IniSection* section, std::string_view prefix,
                    uint32_t count) const;
  // Drops from numbered the numbers from count up, and puts the rest in the order of their
  // numbers.
  void KeepNumbersBelow(uint32_t count) const;
  // AppendWalkedTexts of the entries in numbered.
  uint32_t AppendNumbered(corvalelib::AnsiStringView* ascii, std::u16string* wide) const;

  corvalelib::IniDocument document;
  // FindNumbered's answer, kept from one section to the next so that reading many allocates
  // only while it grows.
  mutable std::vector<std::pair<uint32_t, const corvalelib::IniEntry*>> numbered;
  mutable corvalelib::AnsiString joined;  // AppendWalkedTexts's values, likewise kept
};
