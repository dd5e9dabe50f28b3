// Entry point of QEN.dll: the library image lives from process attach to detach.
#include "module/LibraryImage.h"
#include "platform/win32/Win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      try {
        return LibraryImage::Load() ? TRUE : FALSE;
      } catch (...) {
        return FALSE;  // an image that cannot be built must not be half loaded
      }
    case DLL_PROCESS_DETACH:
      try {
        LibraryImage::Unload();
      } catch (...) {
      }
      return TRUE;
    default:
      return TRUE;
  }
}
