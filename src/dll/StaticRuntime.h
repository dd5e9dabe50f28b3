// What the static C++ runtime of QEN.dll leaves behind, given back when FreeLibrary unloads
// the image. Each loaded instance carries its own copy of the runtime; without this, every load
// and unload cost the host a TLS slot, two handles and about 19 KiB.
#pragma once

// Runs this thread's key destructors, frees the runtime's TLS slots and its emergency exception
// pool. Only for FreeLibrary: at process exit the system reclaims all of it, and other threads
// may have been killed inside the runtime.
void ReleaseStaticRuntime();
