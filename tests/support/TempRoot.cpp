/*
 * Claims a folder by creating it under a random name, trying another name on a clash, and deletes
 * the whole tree when its owner goes.
 */
#include "tests/support/TempRoot.h"

#include <random>
#include <string>
#include <system_error>

TempRoot::TempRoot(std::string_view tag) {
  const std::filesystem::path parent = std::filesystem::temp_directory_path();
  std::random_device entropy;
  std::mt19937_64 next((static_cast<uint64_t>(entropy()) << 32) | entropy());
  // create_directory answers false for a folder that exists: a name another program holds.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        parent / ("qen-" + std::string(tag) + "-" + std::to_string(next() % 100000000000ull));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path = candidate.make_preferred();
      return;
    }
    // An error that is no clash would most likely meet the next name too, so it ends the search at
    // once.
    if (error)
      throw std::filesystem::filesystem_error("cannot make a temporary root", candidate, error);
  }
  throw std::filesystem::filesystem_error("no free temporary root", parent,
                                          std::make_error_code(std::errc::file_exists));
}

TempRoot::~TempRoot() {
  // A destructor must not throw, so the error_code overload is used and a failed removal goes
  // unreported.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

const TempRoot& ProgramTempRoot() {
  static const TempRoot root("run");
  return root;
}
