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

#include "common/IniDocument.h"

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

 private:
  corvalelib::IniDocument document;
};
