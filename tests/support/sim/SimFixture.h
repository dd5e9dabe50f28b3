// Fixtures of the native tests: a freshly reset simulated Windows with a file root of its
// own, and optionally a freshly loaded library image on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dll/LibraryImage.h"
#include "platform/sim/Sim.h"
#include "tests/support/CoreTest.h"

class SimTest : public testing::Test {
 protected:
  static constexpr char16_t kLogPath[] = u"C:\\Windows\\System32\\config\\cvllog\\QEN.log";

  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qen-unit-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    root = pattern;
    // The root first: Reset makes the system folder below the root it finds, and the last
    // test's root is gone.
    sim::SetFileRoot(root);
    sim::Reset();
  }
  void TearDown() override {
    sim::Reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  static std::string ReadHostFile(std::u16string_view windowsPath) {
    std::ifstream in(sim::HostPath(windowsPath), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static std::string LogBytes() { return ReadHostFile(kLogPath); }
  static bool LogHas(const std::string& text) { return LogBytes().find(text) != std::string::npos; }
  static std::vector<std::string> LogLines() { return coretest::LinesOf(LogBytes()); }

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

class ImageTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_TRUE(LibraryImage::Load());
  }
  void TearDown() override {
    LibraryImage::Unload();
    SimTest::TearDown();
  }
  static LibraryImage& Image() { return *LibraryImage::Current(); }
};
