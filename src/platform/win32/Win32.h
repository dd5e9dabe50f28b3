// The seam's private header: windows.h as the seam takes it, and the meeting of the seam's
// types with Windows'. The seam's wide text is char16_t; Windows' wchar_t is the same 16-bit
// unit, so pointers convert by reinterpret_cast.
#pragma once

#include <concepts>
#include <cstddef>

#include "platform/Automation.h"
#include "platform/Firewall.h"
#include "platform/Handle.h"
#include "platform/Types.h"
#include "platform/Wmi.h"
#include "platform/win32/WindowsHeaders.h"

// The COM interfaces behind the seam's declared structs; the files that call them include
// their headers (wbemidl.h, netfw.h).
struct IWbemLocator;
struct IWbemServices;
struct IEnumWbemClassObject;
struct IWbemClassObject;
struct INetFwMgr;
struct INetFwPolicy;
struct INetFwProfile;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

namespace platform::win32 {

inline const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* W(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

// The seam's handle kinds and Windows' handles, converted here and nowhere else.
inline HANDLE ToWin(KernelHandle handle) { return handle.get(); }
inline HANDLE ToWin(WaitableHandle handle) { return handle.get(); }
inline HANDLE ToWin(FileHandle file) { return file; }
inline HANDLE ToWin(EventHandle event) { return event; }
inline HANDLE ToWin(MutexHandle mutex) { return mutex; }
inline HANDLE ToWin(ThreadHandle thread) { return thread; }
inline HANDLE ToWin(ProcessHandle process) { return process; }
inline HANDLE ToWin(MappingHandle mapping) { return mapping; }
inline HANDLE ToWin(HeapHandle heap) { return heap; }
inline HKEY ToWin(RegKeyHandle key) { return reinterpret_cast<HKEY>(key); }
inline SC_HANDLE ToWin(ServiceHandle handle) { return reinterpret_cast<SC_HANDLE>(handle); }
inline HWND ToWin(WindowHandle window) { return reinterpret_cast<HWND>(window); }

// A HANDLE names no kind; the caller says which it is.
template <class Kind>
requires KernelKind<Kind> || std::same_as<Kind, HeapHandle> Kind FromWin(HANDLE handle) {
  return static_cast<Kind>(handle);
}
inline RegKeyHandle FromWin(HKEY key) { return reinterpret_cast<RegKeyHandle>(key); }
inline ServiceHandle FromWin(SC_HANDLE handle) { return reinterpret_cast<ServiceHandle>(handle); }
inline WindowHandle FromWin(HWND window) { return reinterpret_cast<WindowHandle>(window); }

// BSTRs are the seam's char16_t text; a Variant is laid out as VARIANT.
inline BSTR* ToWin(char16_t** bstr) { return reinterpret_cast<BSTR*>(bstr); }
inline VARIANT* ToWin(Variant* value) { return reinterpret_cast<VARIANT*>(value); }
inline const VARIANT* ToWin(const Variant* value) {
  return reinterpret_cast<const VARIANT*>(value);
}

// The seam's COM structs are the interfaces themselves, under names the core can see.
inline IWbemLocator* ToWin(WbemLocator* object) { return reinterpret_cast<IWbemLocator*>(object); }
inline IWbemServices* ToWin(WbemServices* object) {
  return reinterpret_cast<IWbemServices*>(object);
}
inline IEnumWbemClassObject* ToWin(WbemEnumerator* object) {
  return reinterpret_cast<IEnumWbemClassObject*>(object);
}
inline IWbemClassObject* ToWin(WbemClassObject* object) {
  return reinterpret_cast<IWbemClassObject*>(object);
}
inline INetFwMgr* ToWin(NetFwMgr* object) { return reinterpret_cast<INetFwMgr*>(object); }
inline INetFwPolicy* ToWin(NetFwPolicy* object) { return reinterpret_cast<INetFwPolicy*>(object); }
inline INetFwProfile* ToWin(NetFwProfile* object) {
  return reinterpret_cast<INetFwProfile*>(object);
}
inline WbemLocator* FromWin(IWbemLocator* object) { return reinterpret_cast<WbemLocator*>(object); }
inline WbemServices* FromWin(IWbemServices* object) {
  return reinterpret_cast<WbemServices*>(object);
}
inline WbemEnumerator* FromWin(IEnumWbemClassObject* object) {
  return reinterpret_cast<WbemEnumerator*>(object);
}
inline WbemClassObject* FromWin(IWbemClassObject* object) {
  return reinterpret_cast<WbemClassObject*>(object);
}
inline NetFwMgr* FromWin(INetFwMgr* object) { return reinterpret_cast<NetFwMgr*>(object); }
inline NetFwPolicy* FromWin(INetFwPolicy* object) { return reinterpret_cast<NetFwPolicy*>(object); }
inline NetFwProfile* FromWin(INetFwProfile* object) {
  return reinterpret_cast<NetFwProfile*>(object);
}

static_assert(sizeof(Variant) == sizeof(VARIANT) && alignof(Variant) == alignof(VARIANT));
static_assert(offsetof(Variant, vt) == offsetof(VARIANT, vt));
static_assert(offsetof(Variant, lVal) == offsetof(VARIANT, lVal));
static_assert(offsetof(Variant, boolVal) == offsetof(VARIANT, boolVal));
static_assert(offsetof(Variant, bstrVal) == offsetof(VARIANT, bstrVal));
static_assert(offsetof(Variant, llVal) == offsetof(VARIANT, llVal));

}  // namespace platform::win32
