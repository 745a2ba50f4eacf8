// A limit on the allocations of the global operator new, which a program
// linking allocation_limit.cpp replaces: past the limit new throws
// std::bad_alloc.
#pragma once

namespace testsupport {

// Lets `count` more allocations succeed; a negative count lifts the limit.
void limitAllocations(long count);

}  // namespace testsupport
