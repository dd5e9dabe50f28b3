// A folder of its own for the policy files a test writes, removed afterwards; works on both
// builds (a drive-less host path on the simulated Windows, a Windows path under Wine).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class PolicyFolder {
 public:
  PolicyFolder() {
    static std::atomic<unsigned> next{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    folder = std::filesystem::temp_directory_path() /
             ("qen-policy-" + std::to_string(stamp) + "-" + std::to_string(next++));
    std::filesystem::create_directories(folder);
  }
  ~PolicyFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  PolicyFolder(const PolicyFolder&) = delete;
  PolicyFolder& operator=(const PolicyFolder&) = delete;

  // Writes the bytes as the file `name`; its path as the module is given it.
  std::u16string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
    return PathOf(name);
  }
  std::u16string PathOf(const std::string& name) const { return (folder / name).u16string(); }

  // A file of the fixtures under tests/data.
  static std::u16string DataPath(const std::string& relative) {
    return std::filesystem::absolute(std::filesystem::path(QEN_TEST_DATA_DIR) / relative)
        .make_preferred()
        .u16string();
  }

 private:
  std::filesystem::path folder;
};
