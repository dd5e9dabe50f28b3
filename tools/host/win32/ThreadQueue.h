// A thread's message queue as a host thread uses it, in Windows' own terms for the Windows
// tests: Windows gives a thread its queue at the first PeekMessage, and the module's messages
// are thread messages (no window).
#pragma once

#include "platform/win32/WindowsHeaders.h"

namespace host::win32 {

inline void CreateThreadQueue() {
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

// The calling thread's next thread message, waiting at most timeoutMs; window messages on the
// way are taken and dropped.
inline bool TakeThreadMessage(MSG* msg, DWORD timeoutMs = 0) {
  const DWORD start = GetTickCount();
  for (;;) {
    while (PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE))
      if (!msg->hwnd) return true;
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - spent, QS_POSTMESSAGE);
  }
}

// Drops every message waiting for the calling thread, e.g. what an earlier test left behind.
inline void DropThreadMessages() {
  MSG stale;
  while (TakeThreadMessage(&stale)) {
  }
}

}  // namespace host::win32
