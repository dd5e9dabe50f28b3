/*
 * Backs the contract tests' environment with the simulated platform. Most functions pass straight
 * through to the sim, which holds the state, and turn its records into the contract's own types.
 * The folder functions work on real files of the host, at the place sim::HostPath gives for a
 * Windows path. Where platforms may differ, the answers here are fixed, and the tests choose their
 * expectations by them. Whatever a test needs in the sim is set up after ResetPlatform.
 */
#include "tests/contract/Environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "platform/Services.h"
#include "platform/sim/Sim.h"

namespace contract {

void ResetPlatform() { sim::Reset(); }

namespace {
// Each case can be a program of its own: the last reset joins the threads its case ended, as
// the next case's reset would, before the program exits.
class ResetAtExit : public testing::Environment {
  void TearDown() override { ResetPlatform(); }
};
// The variable exists for its initialiser, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] testing::Environment* const resetAtExit =
    testing::AddGlobalTestEnvironment(new ResetAtExit);
}  // namespace

std::u16string ScratchFolder() {
  // The same folder each time, so it is emptied and made again on every call. The trailing
  // backslash lets callers append a file name directly.
  const std::u16string folder = u"C:\\Temp\\qen-contract\\";
  // Taking an error code keeps the filesystem calls from throwing; a folder that is not there yet
  // is no error.
  std::error_code ignored;
  std::filesystem::remove_all(sim::HostPath(folder), ignored);
  std::filesystem::create_directories(sim::HostPath(folder), ignored);
  return folder;
}

void SetCurrentFolder(const std::u16string& folder) { sim::SetCurrentDirectory(folder); }

std::vector<std::u16string> FolderEntries(const std::u16string& folder) {
  std::vector<std::u16string> names;
  std::error_code ignored;
  // A folder that cannot be opened yields an iterator already at its end, and so an empty list.
  // The order of the names is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(sim::HostPath(folder), ignored))
    names.push_back(entry.path().filename().u16string());
  return names;
}

void RemoveFolder(const std::u16string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(sim::HostPath(folder), ignored);
}

// The sim keeps all debugger output; Reset empties it.
std::vector<std::u16string> DebugOutputSeen() { return sim::DebugOutput(); }

WmiSample ProvideWmiSample() {
  // The sim has only the classes it is given. The three values are a string, a bool and a 32-bit
  // integer, to match the BSTR, BOOL and I4 that the property test expects.
  const WmiSample sample{u"root\\cimv2", u"Win32_OperatingSystem", u"Win32_TapeDrive"};
  sim::AddWmiNamespace(sample.nameSpace);
  sim::AddWmiObject(sample.nameSpace, sample.oneObjectClass,
                    {{u"Caption", u"Microsoft Windows 7 Professional"},
                     {u"Primary", true},
                     {u"OSLanguage", int32_t{1033}}});
  // Registers the class without an object, so that a query of it ends empty instead of failing as
  // one for an unknown class.
  sim::AddWmiClass(sample.nameSpace, sample.emptyClass);
  return sample;
}

bool MissingClassFailsOnNext() { return true; }
bool WmiConnectionsKeepToTheirThread() { return true; }

std::vector<ThreadName> ThreadNamesSeen() {
  std::vector<ThreadName> names;
  for (const sim::ThreadName& raised : sim::ThreadNamesRaised())
    names.push_back(ThreadName{raised.threadId, raised.name});
  return names;
}

void CreateMessageQueue() { sim::CreateMessageQueue(); }

bool QueueHasPostQuota() { return true; }

uint32_t EndedThreadPostError() { return platform::kErrorInvalidThreadId; }

bool TakeMessage(Message* message, uint32_t timeoutMs) {
  sim::PostedMessage posted;
  // On a timeout the caller's message stays as it was.
  if (!sim::GetMessage(&posted, timeoutMs)) return false;
  *message = Message{posted.message, posted.wParam, posted.lParam};
  return true;
}

platform::WindowHandle CreateTitledWindow(const std::u16string& title, intptr_t reply) {
  return sim::AddWindow(title, reply);
}

void DestroyTitledWindow(platform::WindowHandle window) { sim::RemoveWindow(window); }

std::vector<CopyData> CopyDataReceived(platform::WindowHandle window) {
  // The sim keeps one list for all windows, so the records of other windows are left out. Building
  // the string from a range keeps NUL bytes within the data.
  std::vector<CopyData> out;
  for (const sim::CopyData& c : sim::CopyDataReceived())
    if (c.window == window)
      out.push_back(CopyData{c.identifier, std::string(c.bytes.begin(), c.bytes.end())});
  return out;
}

std::u16string MappingTrustees(const std::u16string& name) {
  return TrusteesOf(sim::MappingDescriptor(name));
}

std::u16string RegistryKeyDacl(const std::u16string& path) {
  return sim::RegistryKeyDescriptor(path);
}

void RemoveRegistryKey(const std::u16string& path) { sim::DeleteRegistryKey(path); }

bool InstallTestService(const std::u16string& name, const std::u16string& displayName,
                        bool pendingStart) {
  sim::Service service;
  service.displayName = displayName;
  service.binaryPath = u"C:\\Program Files\\QEN Tests\\qen_test_service.exe";
  // Otherwise the start outcome keeps the default that sim::Service gives it.
  if (pendingStart) service.startOutcome = sim::StartOutcome::kStaysPending;
  sim::SetService(name, service);
  return true;
}

void RemoveTestService(const std::u16string& name) { sim::RemoveService(name); }

std::u16string ChildCommandLine(uint32_t exitCode, uint32_t milliseconds) {
  // Maps Z: to the host's root, so that Z:\bin\sh in the command line reaches /bin/sh.
  sim::MapDrive(u'Z', "/");
  // Adding 1000 and dropping the first digit pads the fraction to three places: 1050 ms gives 1
  // and 1050, cut to 050, hence "sleep 1.050". Unpadded, the 50 would read as half a second.
  const std::string script = "sleep " + std::to_string(milliseconds / 1000) + "." +
                             std::to_string(milliseconds % 1000 + 1000).substr(1) + "; exit " +
                             std::to_string(exitCode);
  // The script is plain ASCII, so widening it character by character is enough.
  return u"\"Z:\\bin\\sh\" -c \"" + std::u16string(script.begin(), script.end()) + u"\"";
}

void SetRegistryString(const std::u16string& subKey, const std::u16string& name,
                       const std::u16string& value) {
  sim::SetRegistryString(subKey, name, value);
}

void RemoveRegistryValue(const std::u16string& subKey, const std::u16string& name) {
  sim::DeleteRegistryValue(subKey, name);
}

}  // namespace contract
