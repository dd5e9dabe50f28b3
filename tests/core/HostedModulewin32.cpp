// The module under Windows: QEN.dll, loaded as qenhost loads it.
#include <optional>

#include "platform/win32/ThreadQueue.h"
#include "tests/core/HostedModule.h"
#include "tools/qenhost/QenLibrary.h"

namespace coretest {

namespace {
// Stays filled from a successful LoadModule until UnloadModule; a failed load leaves it empty
// again.
std::optional<qenhost::QenLibrary> library;
}  // namespace

bool LoadModule(qenhost::ModuleApi* api, std::string* why) {
  library.emplace();
  if (!library->Loaded()) {
    *why = library->MissingExport()
               ? std::string("no export ") + library->MissingExport()
               : "LoadLibraryW failed with " + std::to_string(library->LoadError());
    // Only after the reason is built, since that text is read from the library object destroyed
    // here.
    library.reset();
    return false;
  }
  *api = *library;
  return true;
}

void UnloadModule() { library.reset(); }

void StartHostQueue() {
  // The queue is made first, then emptied, so messages left by an earlier test are not taken for
  // this one's.
  platform::win32::CreateThreadQueue();
  platform::win32::DropThreadMessages();
}

bool TakeHostMessage(qenhost::HostMessage* message) {
  MSG msg{};
  if (!platform::win32::TakeThreadMessage(&msg)) return false;
  *message = qenhost::HostMessage{msg.message, msg.wParam, msg.lParam};
  return true;
}

}  // namespace coretest
