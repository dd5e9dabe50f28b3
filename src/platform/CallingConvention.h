// The calling conventions of the 32-bit Windows build: __cdecl for the C exports (the caller
// cleans the stack), as hosts built against plain C declarations expect, and __stdcall for
// thread routines, as _beginthreadex calls them. Only the 32-bit Windows build has a choice.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define QEN_CDECL __cdecl
#define QEN_STDCALL __stdcall
#else
#define QEN_CDECL
#define QEN_STDCALL
#endif
