// Fixtures of the tests that need the sim's control panel: CoreTest's just-booted simulated
// Windows (a file root of its own, Z: on the host's "/", an empty C:\Temp\), with the panel's
// helpers; ImageTest adds a freshly loaded library image.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/sim/Sim.h"
#include "tests/support/CoreTest.h"

namespace coretest {
// The host folder behind the simulated drives of the running machine.
const std::string& SimRoot();
}  // namespace coretest

class SimTest : public CoreTest {
 protected:
  static constexpr char16_t kLogPath[] = u"C:\\Windows\\System32\\config\\cvllog\\QEN.log";

  void SetUp() override {
    CoreTest::SetUp();
    root = coretest::SimRoot();
  }

  static std::string ReadHostFile(std::u16string_view windowsPath) {
    std::ifstream in(sim::HostPath(windowsPath), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // Installs a service in that state, or replaces the one of that name.
  static void InstallService(std::u16string_view name, uint32_t state, uint32_t startType,
                             sim::StartOutcome outcome = sim::StartOutcome::kRuns,
                             uint32_t startError = 0) {
    sim::Service service;
    service.currentState = state;
    service.startType = startType;
    service.startOutcome = outcome;
    service.startError = startError;
    sim::SetService(name, service);
  }

  std::string root;
};

using ImageTest = WithLibraryImage<SimTest>;
