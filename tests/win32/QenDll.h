// QEN.dll as a host loads it: LoadLibraryW, the exports by name, FreeLibrary at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "module/Exports.h"
#include "platform/win32/Win32.h"

class QenDll {
 public:
  QenDll() : dll(LoadLibraryW(L"QEN.dll")) {
    if (!dll) return;
    Resolve("ReadRule", &readRule);
    Resolve("NotifyModule", &notifyModule);
    Resolve("GetModuleVersion", &getModuleVersion);
    Resolve("TestRule", &testRule);
    Resolve("SetReciveThreadID", &setReciveThreadId);
    Resolve("GetModuleData", &getModuleData);
    Resolve("GetModuleDataFromFile", &getModuleDataFromFile);
  }
  ~QenDll() {
    if (dll) FreeLibrary(dll);
  }
  QenDll(const QenDll&) = delete;
  QenDll& operator=(const QenDll&) = delete;

  bool Loaded() const {
    return dll && readRule && notifyModule && getModuleVersion && testRule && setReciveThreadId &&
           getModuleData && getModuleDataFromFile;
  }

  ReadRuleFn readRule = nullptr;
  NotifyModuleFn notifyModule = nullptr;
  GetModuleVersionFn getModuleVersion = nullptr;
  TestRuleFn testRule = nullptr;
  SetReciveThreadIDFn setReciveThreadId = nullptr;
  GetModuleDataFn getModuleData = nullptr;
  GetModuleDataFn getModuleDataFromFile = nullptr;

 private:
  template <class Fn>
  void Resolve(const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  }

  HMODULE dll;
};

// The calling thread's queue, and its next thread message.
inline void CreateQueue() {
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}
inline bool NextMessage(MSG* msg) {
  while (PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE))
    if (!msg->hwnd) return true;
  return false;
}

// The module's log file, read as bytes.
std::string ReadLog();
void DeleteLog();
