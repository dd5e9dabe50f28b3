// Global operator new replaced, for tests of allocation failures. Linked only into the program
// that needs it, so the other tests keep the sanitizers' own new and delete.
#pragma once

// The allocation after `allowed` more succeed throws std::bad_alloc; negative: none fails.
void FailAllocationAfter(int allowed);
// Disarms; false when the armed failure did not happen.
bool AllocationFailed();
