// Compiled once per case of CMakeLists.txt with USE set to one statement: each misuse of a handle
// kind must be refused, and the correct uses must compile.
#include "platform/Files.h"
#include "platform/Handle.h"
#include "platform/Heap.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/Sync.h"
#include "platform/Window.h"

using namespace platform;

void Use(FileHandle file, MutexHandle mutex, EventHandle event, RegKeyHandle key,
         ServiceHandle service, HeapHandle heap, WindowHandle window) {
  char buffer[1];
  uint32_t bytes = 0;
  USE;
}
