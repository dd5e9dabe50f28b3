// UriReader and the process-wide text pool behind it.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "common/Exception.h"
#include "module/UriReader.h"
#include "platform/LastError.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/SimFixture.h"

using namespace corvalelib;

namespace {

class UriReaderTest : public ImageTest {};

TEST_F(UriReaderTest, HoldsAndEscapesText) {
  const std::u16string chars998(998, u'a');
  const std::u16string chars999(999, u'a');
  struct Case {
    const char* name;
    const char16_t* text;
    std::u16string held;
    bool encoded;
    std::u16string escaped;  // the held text again when Encode refuses
  };
  // Text is held up to 998 characters; with one more the reader holds nothing, not a shortened
  // text. Encode refuses a reader that holds nothing, so the null, empty and 999-character cases
  // expect it to fail and the text to stay empty.
  const Case cases[] = {
      {"null", nullptr, u"", false, u""},
      {"empty", u"", u"", false, u""},
      {"a segment", u"a b/c", u"a b/c", true, u"a%20b%2Fc"},
      {"Chinese", u"安全 检测", u"安全 检测", true, u"安全%20检测"},
      {"998 characters", chars998.c_str(), chars998, true, chars998},
      {"999 characters are held as none", chars999.c_str(), u"", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UriReader reader(c.text);
    EXPECT_EQ(c.held, reader.Text());
    // Starts from zero, so that the check below sees an error only if Encode set one.
    platform::SetLastError(0);
    EXPECT_EQ(c.encoded, reader.Encode());
    EXPECT_EQ(c.escaped, reader.Text());
    EXPECT_EQ(c.encoded ? 0u : platform::kErrorInvalidParameter, platform::GetLastError());
  }
}

TEST_F(UriReaderTest, FailedEscapeKeepsTheTextAndGivesTheBlockBack) {
  UriReader reader(u"a b");
  // The reader's own text occupies one block of class 0, so once the escape's block is returned
  // all but one are free.
  ModuleBuffer& pool = InstalledTextPool()->Armed();
  sim::FailNext(sim::Op::kUrlEscape, platform::kErrorNotEnoughMemory);
  EXPECT_FALSE(reader.Encode());
  EXPECT_EQ(platform::kErrorNotEnoughMemory, platform::GetLastError());
  EXPECT_EQ(u"a b", reader.Text());
  // The block taken for the escaped text (6 * 3 + 2 bytes, the smallest class) is free again.
  EXPECT_EQ(pool.Class(0).BlockCount() - 1, pool.Class(0).FreeCount());
  // The fault hit one call only; escaping the kept text again succeeds.
  EXPECT_TRUE(reader.Encode());
  EXPECT_EQ(u"a%20b", reader.Text());
}

TEST_F(UriReaderTest, FirstReadersArmThePoolOnceTogether) {
  const size_t heaps = sim::LiveHeaps();
  constexpr int kThreads = 8;
  // Holds the threads back until all eight have arrived, so that their constructors compete to arm
  // the pool.
  std::latch start(kThreads);
  std::vector<std::u16string> escaped(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      UriReader reader(u"x y");
      // Each thread writes only its own element, so no lock is needed. A refused Encode leaves it
      // empty, which fails the comparison after the joins.
      if (reader.Encode()) escaped[i] = reader.Text();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::u16string& text : escaped) EXPECT_EQ(u"x%20y", text);
  EXPECT_EQ(heaps + 1, sim::LiveHeaps());
  // Sized for its counts: 50, 20, 50, 1 and 1 blocks of 1024 to 20480 bytes.
  sim::HeapStats stats;
  ASSERT_TRUE(sim::GetHeapStats(InstalledTextPool()->Armed().Heap(), &stats));
  EXPECT_EQ(327680u, stats.initialSize);
  UriReader later(u"z");
  EXPECT_EQ(heaps + 1, sim::LiveHeaps());
}

TEST_F(UriReaderTest, APoolWithoutHeapIsArmedAtTheNextReader) {
  sim::FailNext(sim::Op::kHeapCreate, platform::kErrorNotEnoughMemory);
  try {
    UriReader reader(u"a");
    ADD_FAILURE() << "a reader without a pool";
  } catch (const LibException& e) {
    EXPECT_EQ(u"ModuleBuffer不能在未初始化以前使用", MessageText(e));
  }
  // The failed heap creation is not final: this constructor tries again and arms the pool.
  UriReader reader(u"a");
  EXPECT_EQ(u"a", reader.Text());
}

TEST_F(UriReaderTest, ThePoolGoesWithTheImage) {
  // The count already includes the channel's heap: if it is 1 here, it is 2 once the reader has
  // armed the pool and 0 after Unload.
  const size_t heaps = sim::LiveHeaps();
  { UriReader reader(u"a"); }
  EXPECT_EQ(heaps + 1, sim::LiveHeaps());
  LibraryImage::Unload();
  EXPECT_EQ(nullptr, InstalledTextPool());
  EXPECT_EQ(heaps - 1, sim::LiveHeaps());  // the channel's heap and the text pool's
  EXPECT_THROW(UriReader(u"a"), LibException);
  // Loaded again so that the test ends as it began, with an image in place.
  ASSERT_TRUE(LibraryImage::Load());
}

}  // namespace
