/*
 * Spends one unit of a shared atomic allowance on an operator new call while the allowance is
 * positive, throws at zero, and otherwise gets memory from malloc, which both forms of delete
 * return to free.
 */
#include "tests/bindings/allocation_limit.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocationsLeft{-1};

}  // namespace

namespace testsupport {

void limitAllocations(long count) { allocationsLeft = count; }

}  // namespace testsupport

void* operator new(std::size_t size) {
  long left = allocationsLeft.load();
  // A failed exchange reloads left, so threads racing for the last unit cannot take the count
  // below 0; a negative count skips the loop.
  while (left > 0 && !allocationsLeft.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) {
    throw std::bad_alloc();
  }
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
