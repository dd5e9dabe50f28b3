// QEN.dll loaded as a host loads it: LoadLibraryW, the seven exports by name, FreeLibrary when
// the object ends. The exports are the ModuleApi it derives from.
#pragma once

#include "tools/qenhost/HostSession.h"

namespace qenhost {

class QenLibrary : public ModuleApi {
 public:
  explicit QenLibrary(const wchar_t* path = L"QEN.dll");
  ~QenLibrary();
  QenLibrary(const QenLibrary&) = delete;
  QenLibrary& operator=(const QenLibrary&) = delete;

  // The DLL is loaded and has all seven exports.
  bool Loaded() const { return dll && !missingExport; }
  // Why not: the load's error code (0 once loaded), or the first export not found.
  uint32_t LoadError() const { return loadError; }
  const char* MissingExport() const { return missingExport; }

 private:
  void* dll = nullptr;  // HMODULE
  uint32_t loadError = 0;
  const char* missingExport = nullptr;
};

}  // namespace qenhost
