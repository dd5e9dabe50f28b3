// A folder of its own for the policy files a test writes, removed afterwards; works on both
// builds (a drive-less host path on the simulated Windows, a Windows path under Wine).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempRoot.h"

class PolicyFolder {
 public:
  PolicyFolder() : root("policy"), folder(root.Path()) {}

  // Writes the bytes as the file `name`; its path as the module is given it.
  std::u16string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
    return PathOf(name);
  }
  std::u16string PathOf(const std::string& name) const { return SeamPath(folder / name); }

  // A file of the fixtures under tests/data.
  static std::u16string DataPath(const std::string& relative) {
    return SeamPath(std::filesystem::absolute(std::filesystem::path(QEN_TEST_DATA_DIR) / relative));
  }

  // A host path as the seam reaches it: a Windows path stays; a Linux path goes through Z:,
  // which is "/" under Wine and on the sim of CoreTest.
  static std::u16string SeamPath(const std::filesystem::path& path) {
    std::u16string text = path.u16string();
    if (text.empty() || text[0] != u'/')
      return std::filesystem::path(path).make_preferred().u16string();
    for (char16_t& c : text)
      if (c == u'/') c = u'\\';
    return u"Z:" + text;
  }

 private:
  TempRoot root;
  std::filesystem::path folder;
};
