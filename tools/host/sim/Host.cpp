// The module natively: the library image on the simulated Windows, its exports linked in.
#include "tools/host/Host.h"

#include "dll/LibraryImage.h"
#include "platform/sim/Sim.h"

namespace host {

// The exports are linked in whether or not the image loads; Loaded() says whether to call them.
Module::Module(std::u16string_view)
    : ModuleApi{ReadRule,          NotifyModule,  GetModuleVersion,     TestRule,
                SetReciveThreadID, GetModuleData, GetModuleDataFromFile} {
  // As DllMain: an image that cannot be built is a load that failed, not an exception.
  try {
    loaded = LibraryImage::Load();
  } catch (...) {
    loaded = false;
  }
  if (!loaded) why = "the library image did not load";
}

Module::~Module() {
  if (loaded) LibraryImage::Unload();
}

void StartQueue() {
  sim::CreateMessageQueue();
  Message stale;
  while (TakeMessage(&stale)) {
  }
}

bool TakeMessage(Message* message, uint32_t timeoutMs) {
  sim::PostedMessage posted;
  if (!sim::GetMessage(&posted, timeoutMs)) return false;
  *message = Message{posted.message, posted.wParam, posted.lParam};
  return true;
}

}  // namespace host
