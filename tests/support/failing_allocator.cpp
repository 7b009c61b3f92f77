#include "failing_allocator.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vorel::test {
namespace {

std::atomic<bool> countingOn{false};
std::atomic<long> numbered{0};
std::atomic<long> failingNumber{0};
std::atomic<bool (*)()> skipFilter{nullptr};
std::atomic<const void*> watchedBlock{nullptr};
std::atomic<bool> watchedReleased{false};
// The filter may allocate itself; those allocations are not counted.
thread_local bool filtering = false;

bool shouldFail() {
  if (!countingOn.load() || filtering) return false;
  if (bool (*skip)() = skipFilter.load()) {
    filtering = true;
    const bool skipped = skip();
    filtering = false;
    if (skipped) return false;
  }
  return ++numbered == failingNumber.load();
}

void* allocate(std::size_t size) {
  if (shouldFail()) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  if (shouldFail()) throw std::bad_alloc();
  const auto align = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (size + align - 1) / align * align;
  if (void* memory = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return memory;
  throw std::bad_alloc();
}

void release(void* memory) noexcept {
  if (memory != nullptr && memory == watchedBlock.load()) watchedReleased = true;
  std::free(memory);
}

}  // namespace

void FailingAllocator::start(long failAt) {
  numbered = 0;
  failingNumber = failAt;
  countingOn = true;
}

void FailingAllocator::stop() {
  countingOn = false;
  failingNumber = 0;
}

bool FailingAllocator::counting() { return countingOn.load(); }
long FailingAllocator::count() { return numbered.load(); }
void FailingAllocator::skipWhen(bool (*skip)()) { skipFilter = skip; }

void FailingAllocator::watchRelease(const void* block) {
  watchedReleased = false;
  watchedBlock = block;
}

bool FailingAllocator::watchedBlockReleased() { return watchedReleased.load(); }

bool calledFromGdalOrGeos() {
  void* frames[64];
  const int depth = backtrace(frames, 64);
  for (int i = 1; i < depth; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) continue;
    if (std::strstr(info.dli_fname, "libgdal") != nullptr || std::strstr(info.dli_fname, "libgeos") != nullptr)
      return true;
  }
  return false;
}

}  // namespace vorel::test

using vorel::test::allocate;
using vorel::test::allocateAligned;
using vorel::test::release;

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
