// One policy INI file as the policy parsers read it: opened from a wide path, numbers as the
// reader gives them, texts converted from the ANSI code page. The only place of the policy
// subsystem that calls the INI reader and the text conversions.
//
//   CPolicyIniFile file(path);
//   if (file.IsLoaded()) opr = file.Number("group0", "cvl_qen_opr");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini/IniDocument.h"

class CPolicyIniFile {
 public:
  // Reads the file into a fresh document, opened by its wide path: a folder named outside the
  // ANSI code page is read too.
  explicit CPolicyIniFile(const char16_t* path);
  // Clears the document, keeping the thread's last-error value for the parser's caller.
  ~CPolicyIniFile();
  CPolicyIniFile(const CPolicyIniFile&) = delete;
  CPolicyIniFile& operator=(const CPolicyIniFile&) = delete;

  // False for a missing or unreadable file.
  bool IsLoaded() const;
  // 0 when the key is absent, empty or no number.
  uint32_t Number(corvalelib::AnsiStringView section, corvalelib::AnsiStringView key) const;
  // The value converted from the ANSI code page; empty when the key is absent.
  std::u16string Text(corvalelib::AnsiStringView section, corvalelib::AnsiStringView key) const;
  // Text() of each key prefix0, prefix1, ... below prefix<count> (plain decimal) that the
  // section holds, in the order of their numbers. The keys the file has decide the cost, not
  // the count it claims. The prefix is in lower case.
  std::vector<std::u16string> NumberedTexts(corvalelib::AnsiStringView section,
                                            std::string_view prefix, uint32_t count) const;

 private:
  corvalelib::IniDocument document;
};
