// The static objects of a loaded QEN.dll, built and torn down in this order: the edition
// record, the log configuration, the log, the application object. DllMain loads and unloads
// the image; native tests and the Linux host do the same, so each starts from a fresh load.
#pragma once

#include <memory>

#include "common/CorvaleLog.h"
#include "common/LogConfig.h"
#include "dll/QENApp.h"
#include "module/ServerEdition.h"

class LibraryImage {
 public:
  // Builds the image and runs InitInstance; false when that fails (the image is gone again).
  static bool Load();
  // Runs ExitInstance and tears the image down; nothing happens when none is loaded.
  static void Unload();
  // Unload for a process that is exiting: ExitInstance runs, but nothing is torn down. The
  // destructors would take critical sections that a killed thread may still own, and free
  // memory and handles that the system reclaims anyway.
  static void UnloadAtProcessExit();
  static LibraryImage* Current();

  CQENApp& App() { return app; }

  ~LibraryImage();

 private:
  // The edition record and the log are reachable through IsServerEdition() and
  // corvalelib::ModuleLog() from their construction to their end.
  struct Installation {
    Installation(CServerEdition* edition, corvalelib::CommonLog* log) {
      InstallServerEdition(edition);
      corvalelib::InstallModuleLog(log);
    }
    ~Installation() {
      corvalelib::InstallModuleLog(nullptr);
      InstallServerEdition(nullptr);
    }
  };

  LibraryImage();

  CServerEdition edition;
  corvalelib::CommonConfig config;
  corvalelib::CommonLog log{&config};
  Installation installation{&edition, &log};
  CQENApp app;
};
