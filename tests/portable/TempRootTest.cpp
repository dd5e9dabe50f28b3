// The tests' temporary roots: each owner its own new, empty folder, gone with its owner, so no
// test sees what an earlier test, or another program running at once, left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/TempRoot.h"

namespace {

TEST(TempRootTest, EachOwnerHasANewEmptyFolderThatGoesWithIt) {
  std::optional<TempRoot> first(std::in_place, "t");
  std::optional<TempRoot> second(std::in_place, "t");
  const std::filesystem::path a = first->Path();
  const std::filesystem::path b = second->Path();
  EXPECT_NE(a, b);
  for (const std::filesystem::path& path : {a, b}) {
    EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
    EXPECT_TRUE(std::filesystem::is_empty(path)) << path;
    EXPECT_EQ(0u, path.filename().string().rfind("qen-t-", 0)) << path;
  }
  std::filesystem::create_directories(a / "sub");
  std::ofstream(a / "sub" / "file") << "bytes";
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_TRUE(std::filesystem::exists(b));
  second.reset();
  EXPECT_FALSE(std::filesystem::exists(b));
}

}  // namespace
