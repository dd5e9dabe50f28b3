// The calling convention of the C exports: __cdecl (the caller cleans the stack), as hosts
// built against plain C declarations expect. Only the 32-bit Windows build has a choice.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define QEN_CDECL __cdecl
#else
#define QEN_CDECL
#endif
