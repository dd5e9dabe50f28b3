// What a contract test needs from the machine it runs on: a fresh platform and a folder of
// its own, named as Windows names folders.
#pragma once

#include <string>

namespace contract {

// A just-booted platform (the sim is reset; Windows is left as it is).
void ResetPlatform();
// An empty folder for the calling test, with a trailing backslash.
std::u16string ScratchFolder();

}  // namespace contract
