// The static objects of a loaded QEN.dll, built in this order: the edition record, the log
// configuration, the log, the text pool of UriReader, the application object; torn down in the
// reverse order, after the configuration's watcher (when something started it) has ended.
// DllMain loads and unloads the image; native tests and the Linux host do the same, so each starts
// from a fresh load.
#pragma once

#include <memory>

#include "common/log/CorvaleLog.h"
#include "common/log/LogConfig.h"
#include "dll/QENApp.h"
#include "module/ServerEdition.h"
#include "module/UriReader.h"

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
  corvalelib::CommonConfig& Config() { return config; }

  ~LibraryImage();

 private:
  // The edition record, the log and the text pool are reachable through IsServerEdition(),
  // corvalelib::ModuleLog() and corvalelib::InstalledTextPool() from their construction to
  // their end.
  struct Installation {
    Installation(CServerEdition* edition, corvalelib::CommonLog* log,
                 corvalelib::TextPool* textPool) {
      InstallServerEdition(edition);
      corvalelib::InstallModuleLog(log);
      corvalelib::InstallTextPool(textPool);
    }
    ~Installation() {
      corvalelib::InstallTextPool(nullptr);
      corvalelib::InstallModuleLog(nullptr);
      InstallServerEdition(nullptr);
    }
  };

  LibraryImage();

  CServerEdition edition;
  corvalelib::CommonConfig config;
  corvalelib::CommonLog log{&config};
  corvalelib::TextPool textPool;  // armed by the first UriReader
  Installation installation{&edition, &log, &textPool};
  CQENApp app;
};
