#include "policy/PolicyIniFile.h"

#include "common/TextConvert.h"
#include "platform/LastError.h"

CPolicyIniFile::CPolicyIniFile(const char16_t* path) {
  document.LoadFile(std::u16string_view(path ? path : u""));
}

CPolicyIniFile::~CPolicyIniFile() {
  const uint32_t error = platform::GetLastError();
  document.Clear();
  platform::SetLastError(error);
}

bool CPolicyIniFile::IsLoaded() const { return document.IsLoaded(); }

uint32_t CPolicyIniFile::Number(corvalelib::AnsiStringView section,
                                corvalelib::AnsiStringView key) const {
  return document.GetInt(section, key);
}

std::u16string CPolicyIniFile::Text(corvalelib::AnsiStringView section,
                                    corvalelib::AnsiStringView key) const {
  return corvalelib::AnsiToWide(document.GetString(section, key, ""));
}
