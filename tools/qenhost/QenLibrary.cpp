/*
 * Loads a DLL and fills the inherited function pointers from its exports by name. A failed load
 * keeps the GetLastError code and leaves the pointers as ModuleApi{} set them. A name that is not
 * found does not stop the later lookups, and the DLL then stays loaded until the destructor frees
 * it.
 */
#include "tools/qenhost/QenLibrary.h"

#include "platform/win32/Win32.h"

namespace qenhost {

namespace {

// Keeps the first name that is not found in *missing.
template <class Fn>
void Resolve(HMODULE dll, const char* name, Fn* fn, const char** missing) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  if (!*fn && !*missing) *missing = name;
}

}  // namespace

QenLibrary::QenLibrary(const wchar_t* path) : ModuleApi{} {
  HMODULE module = LoadLibraryW(path);
  if (!module) {
    loadError = GetLastError();
    return;
  }
  dll = module;
  Resolve(module, "ReadRule", &readRule, &missingExport);
  Resolve(module, "NotifyModule", &notifyModule, &missingExport);
  Resolve(module, "GetModuleVersion", &getModuleVersion, &missingExport);
  Resolve(module, "TestRule", &testRule, &missingExport);
  Resolve(module, "SetReciveThreadID", &setReciveThreadId, &missingExport);
  Resolve(module, "GetModuleData", &getModuleData, &missingExport);
  Resolve(module, "GetModuleDataFromFile", &getModuleDataFromFile, &missingExport);
}

QenLibrary::~QenLibrary() {
  if (dll) FreeLibrary(static_cast<HMODULE>(dll));
}

}  // namespace qenhost
