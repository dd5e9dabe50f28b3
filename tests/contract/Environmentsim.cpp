/*
 * Serves the contract tests from the simulated platform, turning its records into the tests' own
 * types. Folders have Windows names in the tests and are mapped to host paths where the file
 * system is touched.
 */
#include <filesystem>

#include "platform/Files.h"
#include "platform/sim/Sim.h"
#include "tests/contract/Environment.h"

namespace contract {

void ResetPlatform() { sim::Reset(); }

std::u16string ScratchFolder() {
  const std::u16string folder = u"C:\\Temp\\qen-contract\\";
  std::error_code ignored;
  // Removing first clears what an earlier test left. The error_code overloads report a failure
  // without throwing, and the name is returned either way.
  std::filesystem::remove_all(sim::HostPath(folder), ignored);
  std::filesystem::create_directories(sim::HostPath(folder), ignored);
  return folder;
}

void CreateMessageQueue() { sim::CreateMessageQueue(); }

bool TakeMessage(Message* message, uint32_t timeoutMs) {
  // The caller's record is written only when a message came; after a timeout it is unchanged.
  sim::PostedMessage posted;
  if (!sim::GetMessage(&posted, timeoutMs)) return false;
  *message = Message{posted.message, posted.wParam, posted.lParam};
  return true;
}

platform::WindowHandle CreateTitledWindow(const std::u16string& title, intptr_t reply) {
  return sim::AddWindow(title, reply);
}

void DestroyTitledWindow(platform::WindowHandle window) { sim::RemoveWindow(window); }

std::vector<CopyData> CopyDataReceived(platform::WindowHandle window) {
  std::vector<CopyData> out;
  // The sim keeps one list for all windows, so the entries are picked by window.
  for (const sim::CopyData& c : sim::CopyDataReceived())
    if (c.window == window)
      out.push_back(CopyData{c.identifier, std::string(c.bytes.begin(), c.bytes.end())});
  return out;
}

}  // namespace contract
