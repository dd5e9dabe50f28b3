// QEN.h, the integrators' header, compiled as C (CHeader.c).
#include <gtest/gtest.h>

extern "C" int QenCHeaderCheck(void);

namespace {

TEST(CHeaderTest, CompilesAsCAndDecodesTheWords) { EXPECT_EQ(0, QenCHeaderCheck()); }

}  // namespace
