// The engine's state and lifecycle: the notifications that change it, initialisation with the
// report date from the registry and COM, destruction, the user-key record.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QEN.h"
#include "common/DateValue.h"
#include "engine/LumoClient.h"
#include "engine/QENBase.h"
#include "platform/Com.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/SharedMemory.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/sim/EngineFixture.h"

using corvalelib::DateValue;

using Violation = CQENBase::Violation;

namespace {

// Expected whole, as the single debugger output of an engine destroyed while still initialised.
constexpr char16_t kDebuggerText[] = u"看到了不用激动,这个不是问题!QEN";

// The tests use these bytes both to seed the registry and to check what a save wrote, so loading
// and saving are held to the same encoding, the one GetBytes gives.
std::vector<uint8_t> Bytes(const DateValue& date) {
  const auto bytes = date.GetBytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Four notifications go out, and two of them change something. The rest must leave the state and
// the log as they were.
TEST_F(EngineTest, OfflineAndOnline) {
  Initialise();
  // Set directly, since from kNone a reset that should not happen would go unnoticed.
  engine->violationState = Violation::kOutOfDate;
  // Online while online: nothing changes, the violation stays in force.
  engine->NotifyModule(CORVALE_NOTIFY_ONLINE, 0, 0);
  EXPECT_EQ(Violation::kOutOfDate, engine->ViolationState());
  engine->NotifyModule(CORVALE_NOTIFY_OFFLINE, 0, 0);
  engine->NotifyModule(CORVALE_NOTIFY_OFFLINE, 0, 0);
  EXPECT_TRUE(engine->IsOffline());
  EXPECT_EQ(Violation::kOutOfDate, engine->ViolationState());
  // Back online: the next violation is handled in full again.
  engine->NotifyModule(CORVALE_NOTIFY_ONLINE, 0, 0);
  EXPECT_FALSE(engine->IsOffline());
  EXPECT_EQ(Violation::kNone, engine->ViolationState());
  std::vector<std::string> lines = Lines();
  // With no registry key on the machine, initialisation logs two lines: its start and the failed
  // open of the key.
  lines.erase(lines.begin(), lines.begin() + 2);  // initialisation
  // The whole list is compared, so the first online and the second offline are shown to log
  // nothing.
  EXPECT_EQ((std::vector<std::string>{"[I] QENBase.cpp(CQENBase::OnOffLine):\tOffline",
                                      "[I] QENBase.cpp(CQENBase::OnOnLine):\tOnline"}),
            lines);
}

// Release control acts only on a change: a repeated release, or taking back control that was
// not released, logs, posts and forgets nothing.
TEST_F(EngineTest, ReleaseControlActsOnlyOnAChange) {
  Initialise();
  const std::vector<std::string> releaseLines = {
      "[I] QENBase.cpp(CQENBase::OnReleaseControl):\tRelease Control!"};
  const std::vector<std::string> takeBackLines = {
      "[I] QENBase.cpp(CQENBase::OnReleaseControl):\tCancel Release Control!"};
  struct Case {
    const char* name;
    // The notification's first argument: 1 releases control, 2 takes it back.
    uintptr_t a;
    bool released;
    Violation violationState;  // afterwards, from kOutOfDate
    size_t posts;              // 1327 with command 6
    std::vector<std::string> lines;
  };
  // The order of the rows matters. One engine goes through all of them, and each row starts from
  // the released flag the row before left: "released again" is a repeat because "released" ran
  // first.
  const Case cases[] = {
      {"taken back, never released", 2, false, Violation::kOutOfDate, 0, {}},
      {"released", 1, true, Violation::kOutOfDate, 0, releaseLines},
      {"released again", 1, true, Violation::kOutOfDate, 0, {}},
      {"taken back", 2, false, Violation::kNone, 1, takeBackLines},
      {"taken back again", 2, false, Violation::kOutOfDate, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Violation, log and posted messages start anew for each row, while the released flag is left
    // alone. Taking control back after a release is the one change that resets the violation to
    // kNone, so it has to start from another value.
    engine->violationState = Violation::kOutOfDate;
    log->Clear();
    sim::ClearPostedMessages();
    engine->NotifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, c.a, 0);
    EXPECT_EQ(c.released, engine->IsFreeControl());
    EXPECT_EQ(c.violationState, engine->ViolationState());
    EXPECT_EQ(c.posts, sim::PostedMessages().size());
    EXPECT_EQ(c.lines, Lines());
  }
}

// The text is written when an initialised engine is destroyed without the exit notification. An
// engine that was never initialised, or has had its exit, goes silently.
TEST_F(EngineTest, DebuggerHearsOfADestructionWithoutExit) {
  struct Case {
    const char* name;
    bool initialise;
    bool exit;
    std::vector<std::u16string> debugger;
  };
  const Case cases[] = {
      {"never initialised", false, false, {}},
      {"initialised, then 1326", true, true, {}},
      {"still initialised", true, false, {kDebuggerText}},
  };
  engine.reset();  // the fixture's own holds the record too
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    sim::CreateMessageQueue();
    auto module = std::make_unique<CQENBase>();
    ASSERT_TRUE(module->UserKey().IsMapped());
    // Setting the thread id is what initialises the engine; without this call the destructor has
    // nothing to complain of.
    if (c.initialise) module->SetReciveThreadID(platform::GetCurrentThreadId());
    if (c.exit) module->NotifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
    // Counted after the exit notification, so the view that goes below is unmapped by the
    // destruction itself. An exit alone leaves the record mapped.
    const size_t views = sim::LiveViews();
    module.reset();
    EXPECT_EQ(c.debugger, sim::DebugOutput());
    // Its view is unmapped (the image's module keeps one of its own).
    EXPECT_EQ(views - 1, sim::LiveViews());
  }
}

// Follows one engine through initialisation, exit, a refused call and a second initialisation, and
// checks that the second cycle works like the first.
TEST_F(EngineTest, ExitAndInitialiseAgain) {
  Initialise();
  engine->NotifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
  EXPECT_FALSE(engine->IsInitialized());
  const RuleFileEntry none{};
  // After the exit the call is refused with a log line and posts nothing. The same call after the
  // next initialisation posts one message, though the rule count is zero.
  engine->ReadRule(&none, 0);
  EXPECT_TRUE(sim::PostedMessages().empty());
  Initialise();
  EXPECT_TRUE(engine->IsInitialized());
  engine->ReadRule(&none, 0);
  EXPECT_EQ(1u, sim::PostedMessages().size());
  // The eight messages in order: two of the first initialisation, two of the exit, one of the
  // refused ReadRule, two of the second initialisation, and the last from the ReadRule that was
  // let through.
  const std::vector<std::string> messages = Messages();
  EXPECT_EQ((std::vector<std::string>{
                "Initialize QEN Module!", "reg.Open failed!errno=2", "Begin To Exit!",
                "Exit Completed!", "UnInitialzed Or Module has already exited!",
                "Initialize QEN Module!", "reg.Open failed!errno=2", "Corvale Disabled!"}),
            messages);
}

// The connections belong to the apartment of the thread that opened them: exit and destruction
// forget them without a release, and the next cycle opens new ones.
TEST_F(EngineTest, ExitAndDestructionForgetTheSecurityCenterConnections) {
  Initialise();
  // Taken after the initialisation, so that the differences below come from the query alone.
  const size_t before = sim::LiveComObjects();
  ASSERT_EQ(platform::kSOk, engine->query.Open());
  engine->NotifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
  EXPECT_FALSE(engine->query.IsOpened());
  // One Open makes two COM objects. They are still alive although the query no longer counts as
  // opened, which is how a missing release shows.
  EXPECT_EQ(before + 2, sim::LiveComObjects());
  ASSERT_EQ(platform::kSOk, engine->query.Open());
  engine.reset();
  // The second Open added two more, and the destruction released none of the four.
  EXPECT_EQ(before + 4, sim::LiveComObjects());
}

TEST_F(EngineTest, EachSetReciveThreadIdReloadsTheDateAndTheDelay) {
  sim::SetRegistryValue(kCorvaleKey, CQENBase::kReportDateValue, platform::kRegQword,
                        Bytes(DateValue::FromFields(2024, 3, 5, 10, 0, 0)));
  Initialise();
  EXPECT_EQ(2024, engine->LastReportDate().GetYear());
  EXPECT_EQ(3, engine->LastReportDate().GetMonth());
  EXPECT_EQ(5u, engine->ReportDelay());
  // Moved away from 5 so that the reload below is visible; otherwise the delay would read 5
  // whether it was set again or not.
  engine->reportDelay = 1;
  sim::SetRegistryValue(kCorvaleKey, CQENBase::kReportDateValue, platform::kRegQword,
                        Bytes(DateValue::FromFields(2025, 11, 30, 10, 0, 0)));
  // There is no exit in between: setting the thread id on an engine already initialised loads
  // everything again.
  Initialise();
  EXPECT_EQ(5u, engine->ReportDelay());
  EXPECT_EQ(2025, engine->LastReportDate().GetYear());
  EXPECT_EQ(11, engine->LastReportDate().GetMonth());
  EXPECT_EQ(30, engine->LastReportDate().GetDay());
  const std::vector<std::string> lines = Lines();
  // Each initialisation logs its start and then the date, so the dates are at indexes 1 and 3. The
  // size is asserted first because the indexing below relies on it.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("[D] QENBase.cpp(CQENBase::LoadLastReportDate):\tLoad last report date:2024-03-05",
            lines[1]);
  EXPECT_EQ("[D] QENBase.cpp(CQENBase::LoadLastReportDate):\tLoad last report date:2025-11-30",
            lines[3]);
}

// A date that cannot be read leaves the default date, also after one that could.
TEST_F(EngineTest, LoadingTheReportDate) {
  // Each case first loads this date, so that the default found afterwards must come from the
  // failed load and not from an engine that never had a date.
  const DateValue stored = DateValue::FromFields(2024, 1, 1, 9, 30, 0);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string line;
  };
  // The value must be a REG_QWORD of exactly eight bytes. Another type or four bytes gives 13
  // (invalid data), sixteen bytes give 234 (more data); a missing key or value gives 2, a refused
  // key 5.
  const Case cases[] = {
      {"no key", [] {}, "[E] QENBase.cpp(CQENBase::LoadLastReportDate):\treg.Open failed!errno=2"},
      {"the key refused",
       [&] {
         // A good value is in place, so the refused open is the sole reason for the default date.
         sim::SetRegistryValue(kCorvaleKey, CQENBase::kReportDateValue, platform::kRegQword,
                               Bytes(stored));
         sim::FailNext(sim::Op::kRegOpenKeyEx, platform::kErrorAccessDenied);
       },
       "[E] QENBase.cpp(CQENBase::LoadLastReportDate):\treg.Open failed!errno=5"},
      {"no value", [] { sim::SetRegistryValue(kCorvaleKey, u"Other", platform::kRegQword, {}); },
       "[E] QENBase.cpp(CQENBase::LoadLastReportDate):\treg.QueryQWORDValue failed!errno=2"},
      {"a value of another type",
       [&] {
         // The bytes are those of a good date; the type alone makes the load fail.
         sim::SetRegistryValue(kCorvaleKey, CQENBase::kReportDateValue, platform::kRegBinary,
                               Bytes(stored));
       },
       "[E] QENBase.cpp(CQENBase::LoadLastReportDate):\treg.QueryQWORDValue failed!errno=13"},
      {"a REG_QWORD of four bytes",
       [] {
         sim::SetRegistryValue(kCorvaleKey, CQENBase::kReportDateValue, platform::kRegQword,
                               {1, 2, 3, 4});
       },
       "[E] QENBase.cpp(CQENBase::LoadLastReportDate):\treg.QueryQWORDValue failed!errno=13"},
      {"a REG_QWORD of sixteen bytes",
       [] {
         sim::SetRegistryValue(kCorvaleKey, CQENBase::kReportDateValue, platform::kRegQword,
                               std::vector<uint8_t>(16, 0x40));
       },
       "[E] QENBase.cpp(CQENBase::LoadLastReportDate):\treg.QueryQWORDValue failed!errno=234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeleteRegistryKey(kCorvaleKey);
    sim::SetRegistryValue(kCorvaleKey, CQENBase::kReportDateValue, platform::kRegQword,
                          Bytes(stored));
    engine->LoadLastReportDate();
    ASSERT_EQ(stored.GetDate(), engine->LastReportDate().GetDate());
    // Deleted again so that each arrangement starts from no key; the "no key" case would otherwise
    // find the good value.
    sim::DeleteRegistryKey(kCorvaleKey);
    // Runs after the good load, since an armed failure hits the next call of its operation and
    // must be kept for the load under test.
    c.arrange();
    log->Clear();
    engine->LoadLastReportDate();
    EXPECT_EQ(DateValue().GetDate(), engine->LastReportDate().GetDate());
    EXPECT_TRUE(engine->LastReportDate().IsValid());
    EXPECT_EQ(std::vector<std::string>{c.line}, Lines());
  }
}

// A key the engine makes is for the system and administrators alone; one that exists keeps its
// security.
TEST_F(EngineTest, SavingTheReportDate) {
  struct Case {
    const char* name;
    DateValue date;
    std::function<void()> arrange;
    std::string line;
    bool stored;
    std::u16string descriptor;  // of the key afterwards; empty: as it was (inherited)
  };
  // In the descriptor, P keeps the parent's entries out and OICI passes these on to subkeys.
  // February 30 does not exist, so its fields print as 4294967295, which is -1 as an unsigned
  // 32-bit number, yet the value is stored. When the write of the value fails, the new key stays,
  // with its descriptor but no value.
  const Case cases[] = {
      {"the key made on the way", DateValue::FromFields(2024, 7, 8, 12, 0, 0), [] {},
       "[D] QENBase.cpp(CQENBase::SaveLastReportDate):\tSave last report date:2024-07-08", true,
       u"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)"},
      {"an invalid date", DateValue::FromFields(2024, 2, 30, 12, 0, 0),
       [] { sim::SetRegistryValue(kCorvaleKey, u"Other", platform::kRegQword, {}); },
       "[D] QENBase.cpp(CQENBase::SaveLastReportDate):\t"
       "Save last report date:4294967295-4294967295-4294967295",
       true, u""},
      {"the key cannot be made", DateValue::FromFields(2024, 7, 8, 12, 0, 0),
       [] { sim::FailNext(sim::Op::kRegCreateKeyEx, platform::kErrorAccessDenied); },
       "[E] QENBase.cpp(CQENBase::SaveLastReportDate):\treg.Open failed!errno=5", false, u""},
      {"the value cannot be written", DateValue::FromFields(2024, 7, 8, 12, 0, 0),
       [] { sim::FailNext(sim::Op::kRegSetValueEx, platform::kErrorAccessDenied); },
       "[E] QENBase.cpp(CQENBase::SaveLastReportDate):\treg.SetQWORDValue failed!errno=5", false,
       u"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DeleteRegistryKey(kCorvaleKey);
    c.arrange();
    log->Clear();
    engine->lastReportDate = c.date;
    engine->SaveLastReportDate();
    EXPECT_EQ(std::vector<std::string>{c.line}, Lines());
    EXPECT_EQ(c.descriptor, sim::RegistryKeyDescriptor(kCorvaleKey));
    const auto value = sim::GetRegistryValue(kCorvaleKey, CQENBase::kReportDateValue);
    // Asserted before the value is used; the rows that store nothing end here.
    ASSERT_EQ(c.stored, value.has_value());
    if (!value) continue;
    EXPECT_EQ(platform::kRegQword, value->type);
    // The bytes go out unchanged, also for the invalid date: saving does not validate.
    EXPECT_EQ(Bytes(c.date), value->bytes);
  }
}

TEST_F(EngineTest, InitialisesComOnTheCallingThread) {
  Initialise();
  // CoInitialize answers S_FALSE on a thread where COM is already initialised, and S_OK the first
  // time. S_FALSE here therefore proves that the engine did it on this very thread.
  EXPECT_EQ(platform::kSFalse, platform::CoInitialize());
  // A failure is logged, and the engine initialises all the same.
  sim::FailNext(sim::Op::kCoInitialize, 0x8007000Eu);  // E_OUTOFMEMORY
  engine->NotifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
  log->Clear();
  Initialise();
  EXPECT_TRUE(engine->IsInitialized());
  // The last line, because COM is initialised after the report date is loaded, whose own failure
  // is logged before it.
  EXPECT_EQ("[E] QENBase.cpp(CQENBase::OnInitilize):\tCoInitialize failed!hRet=8007000E",
            Lines().back());
}

// Built on the plain fixture, not the engine's: an engine there would already hold the record
// under this name, and the tests could not decide who makes it first.
class UserKeyTest : public SimTest {
 protected:
  static constexpr const char16_t* kName = CLumoBase::kRecordName;

  // Copies three words of four bytes, so the view must span at least 12 bytes.
  static std::array<uint32_t, 3> Read(const void* view) {
    std::array<uint32_t, 3> words;
    std::memcpy(words.data(), view, sizeof(words));
    return words;
  }
};

TEST_F(UserKeyTest, AnExistingRecordKeepsItsContents) {
  // The writer makes the record before the client exists, so the client has to join it rather than
  // start a new one.
  platform::UniqueMapping writer(platform::CreateFileMapping(kName, 12, nullptr));
  ASSERT_TRUE(writer);
  platform::UniqueMappedView written(platform::MapViewOfFile(writer.get(), 12));
  ASSERT_TRUE(written);
  const std::array<uint32_t, 3> words = {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F};
  std::memcpy(written.get(), words.data(), sizeof(words));
  {
    CLumoClient record;
    ASSERT_TRUE(record.IsMapped());
    EXPECT_EQ(words, record.Words());
    // It reads the writer's memory, not a copy.
    static_cast<uint32_t*>(written.get())[1] = 7;
    // Words reads the mapping at each call: the second word was 0x9ABCDEF0 a moment ago and is now
    // 7.
    EXPECT_EQ(7u, record.Words()->at(1));
  }
  // The client is gone by now. Apart from the 7 written by the test, the words are as they were,
  // so neither opening nor closing the client touches them.
  EXPECT_EQ((std::array<uint32_t, 3>{0x12345678, 7, 0x0F0F0F0F}), Read(written.get()));
}

TEST_F(UserKeyTest, ANewRecordIsZeroAndNotOpenToEveryone) {
  CLumoClient record;
  ASSERT_TRUE(record.IsMapped());
  // Windows hands out fresh shared memory filled with zeros, so a record nobody has written yet
  // reads as three zeros.
  EXPECT_EQ((std::array<uint32_t, 3>{0, 0, 0}), record.Words());
  const std::u16string descriptor = sim::MappingDescriptor(kName);
  // In a security descriptor string WD stands for everyone and IU for interactive users; GW is
  // generic write.
  EXPECT_EQ(std::u16string::npos, descriptor.find(u";WD)")) << "everyone";
  EXPECT_NE(std::u16string::npos, descriptor.find(u"GW;;;IU)")) << "the interactive writer";
}

TEST_F(UserKeyTest, ARecordThatCannotBeHadIsAbsent) {
  struct Case {
    const char* name;
    sim::Op op;
    uint32_t error;
    bool writerFirst;  // the writer has made the record
    bool mapped;
  };
  // When creating the mapping is refused, the client falls back to opening an existing one by
  // name. The last two rows differ just in whether the writer has made it.
  const Case cases[] = {
      {"no mapping", sim::Op::kCreateFileMapping, platform::kErrorNotEnoughMemory, false, false},
      {"no view", sim::Op::kMapViewOfFile, platform::kErrorNotEnoughMemory, false, false},
      {"refused, and none to open", sim::Op::kCreateFileMapping, platform::kErrorAccessDenied,
       false, false},
      // The writer's descriptor grants reading and writing but not full control.
      {"refused in full, opened to map", sim::Op::kCreateFileMapping, platform::kErrorAccessDenied,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    platform::UniqueMapping writer;
    if (c.writerFirst) writer.reset(platform::CreateFileMapping(kName, 12, nullptr));
    // Armed after the writer has made its mapping, which would otherwise use up the failure meant
    // for the engine.
    sim::FailNext(c.op, c.error);
    const size_t views = sim::LiveViews();
    auto module = std::make_unique<CQENBase>();  // constructed all the same
    EXPECT_EQ(c.mapped, module->UserKey().IsMapped());
    EXPECT_EQ(c.mapped, module->UserKey().Words().has_value());
    // The writer holds a mapping but no view, so the one extra view can be the engine's alone.
    EXPECT_EQ(views + (c.mapped ? 1 : 0), sim::LiveViews());
    module.reset();
    // Nothing of a failed record stays open: without the writer, the name is gone.
    if (!c.writerFirst) {
      // A named mapping lives as long as a handle or view to it is open, so a handle left over
      // from the failed attempt would still be found here. With a writer the name exists anyway
      // and the check would say nothing.
      EXPECT_FALSE(platform::OpenFileMapping(kName));
    }
  }
}

}  // namespace
