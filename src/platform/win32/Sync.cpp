#include "platform/Sync.h"

#include <new>

#include "platform/win32/Win32.h"

namespace platform {

namespace {
CRITICAL_SECTION* Section(unsigned char* storage) {
  return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
}  // namespace

CriticalSection::CriticalSection() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(storage_));
  ::InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}
CriticalSection::~CriticalSection() { ::DeleteCriticalSection(Section(storage_)); }
void CriticalSection::Enter() { ::EnterCriticalSection(Section(storage_)); }
void CriticalSection::Leave() { ::LeaveCriticalSection(Section(storage_)); }

MutexHandle CreateMutex() {
  return win32::FromWin<MutexHandle>(::CreateMutexW(nullptr, FALSE, nullptr));
}
bool ReleaseMutex(MutexHandle mutex) { return ::ReleaseMutex(win32::ToWin(mutex)) != FALSE; }

EventHandle CreateEvent(bool manualReset, bool initialState) {
  return win32::FromWin<EventHandle>(::CreateEventW(nullptr, manualReset, initialState, nullptr));
}
bool SetEvent(EventHandle event) { return ::SetEvent(win32::ToWin(event)) != FALSE; }
uint32_t WaitForSingleObject(WaitableHandle object, uint32_t milliseconds) {
  return ::WaitForSingleObject(win32::ToWin(object), milliseconds);
}

}  // namespace platform
