// Entry point of QEN.dll: the library image lives from process attach to detach. Everything
// here runs under the loader lock.
#include "dll/LibraryImage.h"
#include "dll/StaticRuntime.h"
#include "platform/win32/Win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // The module keeps nothing per thread: spare every thread start and end a loader call.
      DisableThreadLibraryCalls(instance);
      try {
        return LibraryImage::Load() ? TRUE : FALSE;
      } catch (...) {
        return FALSE;  // an image that cannot be built must not be half loaded
      }
    case DLL_PROCESS_DETACH:
      try {
        // A non-null reserved means the process is exiting: its other threads are gone, maybe
        // in the middle of holding a lock, and the system reclaims memory and handles anyway.
        if (reserved) {
          LibraryImage::UnloadAtProcessExit();
        } else {
          LibraryImage::Unload();
          ReleaseStaticRuntime();
        }
      } catch (...) {
      }
      return TRUE;
    default:
      return TRUE;
  }
}
