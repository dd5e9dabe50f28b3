// The module natively: the library image on the simulated Windows, its exports linked in.
#include "QEN.h"
#include "dll/LibraryImage.h"
#include "platform/sim/Sim.h"
#include "tests/core/HostedModule.h"

namespace coretest {

// On success *api gets the linked-in exports, listed in the order of ModuleApi's members, which
// must stay matched. On failure *api is left alone and only *why is set.
bool LoadModule(qenhost::ModuleApi* api, std::string* why) {
  if (!LibraryImage::Load()) {
    *why = "the library image did not load";
    return false;
  }
  *api = qenhost::ModuleApi{ReadRule,          NotifyModule,  GetModuleVersion,     TestRule,
                            SetReciveThreadID, GetModuleData, GetModuleDataFromFile};
  return true;
}

void UnloadModule() { LibraryImage::Unload(); }

void StartHostQueue() { sim::CreateMessageQueue(); }

// With nothing waiting, *message keeps its old value; a taken message passes on its number and two
// parameters.
bool TakeHostMessage(qenhost::HostMessage* message) {
  sim::PostedMessage posted;
  if (!sim::GetMessage(&posted, 0)) return false;
  *message = qenhost::HostMessage{posted.message, posted.wParam, posted.lParam};
  return true;
}

}  // namespace coretest
