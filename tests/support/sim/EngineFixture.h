// A module object of the test's own on a freshly loaded library image: its protected state in
// reach, the module's log lines recorded, a message queue on the calling thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/QENBase.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/ModuleLogRecorder.h"
#include "tests/support/sim/SimFixture.h"

class EngineUnderTest : public CQENBase {
 public:
  using CQENBase::lastReportDate;
  using CQENBase::policy;
  using CQENBase::query;
  using CQENBase::repairList;
  using CQENBase::reportDelay;
  using CQENBase::violationState;
};

class EngineTest : public ImageTest {
 protected:
  static constexpr char16_t kCorvaleKey[] = u"SOFTWARE\\Quillon\\Corvale";

  void SetUp() override {
    ImageTest::SetUp();
    sim::CreateMessageQueue();
    log.emplace();  // after the image, which installs a log of its own
    engine = std::make_unique<EngineUnderTest>();
  }
  void TearDown() override {
    engine.reset();
    log.reset();
    ImageTest::TearDown();
  }

  // SetReciveThreadID on this thread: the engine initialises and posts to it.
  void Initialise() { engine->SetReciveThreadID(platform::GetCurrentThreadId()); }

  std::vector<std::string> Messages() const { return log->Messages(); }
  std::vector<std::string> Lines() const { return log->Lines(); }
  bool Logged(const std::string& message) const {
    const std::vector<std::string> messages = Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  std::optional<ModuleLogRecorder> log;
  std::unique_ptr<EngineUnderTest> engine;
};
