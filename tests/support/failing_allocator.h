#pragma once

// The global allocation functions of a test program that links
// vorel_failing_allocator: malloc and free behind them, and a counter that can
// make one allocation fail.
//
// While counting is on, every allocation that the skip filter lets through is
// numbered from 1, and the one numbered `failAt` throws std::bad_alloc (the
// nothrow forms answer null). Counting is off until started.

namespace vorel::test {

class FailingAllocator {
 public:
  // Numbers allocations from 1 again; failAt 0 fails none.
  static void start(long failAt = 0);
  static void stop();
  static bool counting();
  // The allocations numbered since the last start.
  static long count();

  // Allocations for which `skip` answers true are neither numbered nor
  // failed; null numbers every allocation.
  static void skipWhen(bool (*skip)());

  // Sets a flag when `block` is given back; null watches nothing.
  static void watchRelease(const void* block);
  static bool watchedBlockReleased();
};

// While it lives, allocations are counted and the `failAt`-th fails.
class CountingScope {
 public:
  explicit CountingScope(long failAt = 0) { FailingAllocator::start(failAt); }
  ~CountingScope() { FailingAllocator::stop(); }
  CountingScope(const CountingScope&) = delete;
  CountingScope& operator=(const CountingScope&) = delete;
};

// A skip filter: the allocation is made from inside GDAL or GEOS. GDAL
// dereferences the null that GEOS's C interface answers when an allocation
// fails inside GEOS, so tests of this project's code leave those alone.
bool calledFromGdalOrGeos();

}  // namespace vorel::test
