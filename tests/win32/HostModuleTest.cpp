// QEN.dll as the host seam loads it: why a module did not load, in qenhost's words, and the DLL
// freed when the module ends.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/win32/QenDll.h"
#include "tools/host/Host.h"

namespace {

TEST(HostModuleTest, SaysWhyAModuleDidNotLoad) {
  struct Case {
    const char* name;
    const char16_t* path;
    std::string why;
  };
  const Case cases[] = {
      {"no such file", u"NoSuchModule.dll",
       "cannot load QEN.dll: error " + std::to_string(ERROR_MOD_NOT_FOUND)},
      {"a DLL without the exports", u"kernel32.dll", "QEN.dll has no export ReadRule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const host::Module module(c.path);
    EXPECT_FALSE(module.Loaded());
    EXPECT_EQ(c.why, module.LoadError());
  }
}

TEST(HostModuleTest, TheDllIsFreedWhenTheModuleEnds) {
  ASSERT_EQ(nullptr, GetModuleHandleW(L"QEN.dll"));
  {
    const host::Module module;
    ASSERT_TRUE(module.Loaded()) << module.LoadError();
    EXPECT_NE(nullptr, GetModuleHandleW(L"QEN.dll"));
  }
  EXPECT_EQ(nullptr, GetModuleHandleW(L"QEN.dll"));
}

}  // namespace
