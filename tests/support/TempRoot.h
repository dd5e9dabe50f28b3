// A folder of the host's own for one test, one fixture or one benchmark: new and empty, below
// the host's temporary folder (TMPDIR on Linux, TEMP under Windows), removed with all it holds
// when its owner goes. Its name is made fresh and claimed by creating it, so two programs that
// run at once never share one.
#pragma once

#include <filesystem>
#include <string_view>

class TempRoot {
 public:
  // The name starts "qen-<tag>-"; throws std::filesystem::filesystem_error when no folder can be
  // made.
  explicit TempRoot(std::string_view tag);
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& Path() const { return path; }

 private:
  std::filesystem::path path;
};

// One root for the whole program, made at the first call and removed at the program's exit.
const TempRoot& ProgramTempRoot();
