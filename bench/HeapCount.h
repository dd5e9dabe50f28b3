// The program's heap counted over a stretch of code, for benchmarks that report what a step
// takes at its peak. Global operator new and delete are replaced in qen_bench; outside a count
// they only test a flag.
#pragma once

#include <cstdint>

struct HeapCount {
  int64_t peak;   // the most in use above the start, at any moment
  int64_t inUse;  // in use at the stop, above the start
};

void StartCountingHeap();
// Bytes as malloc gives them; a block made before the start and freed since counts below it.
HeapCount StopCountingHeap();
