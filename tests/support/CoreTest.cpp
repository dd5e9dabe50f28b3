/*
 * Brackets each test with StartMachine and StopMachine and reaches files through HostPath with
 * standard streams, not through the platform layer. SetUp has to run before the log helpers, since
 * it fills the static logPath they read. The free functions turn paths, wide texts and log bytes
 * into forms that tests can hand over or compare.
 */
#include "tests/support/CoreTest.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/text/TextConvert.h"
#include "platform/Files.h"

void CoreTest::SetUp() {
  folder = coretest::StartMachine();
  char16_t system[platform::kMaxPath] = {};
  ASSERT_TRUE(platform::GetSystemFolderPath(system));
  logPath = std::u16string(system) + u"\\config\\cvllog\\QEN.log";
  // Windows keeps the log of earlier tests (and programs); the sim starts without one.
  std::error_code ignored;
  std::filesystem::remove(coretest::HostPath(logPath), ignored);
  ASSERT_TRUE(LogBytes().empty()) << "the log file stays: is it still open?";
}

void CoreTest::TearDown() { coretest::StopMachine(); }

void CoreTest::WriteBytes(std::u16string_view path, std::string_view bytes) {
  const std::filesystem::path host = coretest::HostPath(path);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << host;
}

std::string CoreTest::ReadBytes(std::u16string_view path) {
  std::ifstream in(coretest::HostPath(path), std::ios::binary);
  // A file that can't be opened reads as an empty string, so a missing log and an empty one look
  // alike to SetUp.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool CoreTest::LogHas(std::string_view text) { return LogBytes().find(text) != std::string::npos; }

RuleFileEntry coretest::RuleEntry(std::u16string_view path) {
  RuleFileEntry entry{};
  EXPECT_LT(path.size(), std::size(entry.path));
  // EXPECT_LT lets the function go on, so the copy is cut to leave the zeroed entry's last unit as
  // its NUL.
  std::copy_n(path.begin(), std::min(path.size(), std::size(entry.path) - 1), entry.path);
  return entry;
}

std::string coretest::Utf8(const std::u16string& text) {
  return std::string(corvalelib::AsBytes(corvalelib::WideToUtf8(text.c_str())));
}

std::vector<std::string> coretest::LinesOf(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The bytes a CR LF b give just the line a.
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.emplace_back(bytes.substr(start, end - start));
  return lines;
}
