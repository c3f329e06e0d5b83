// Preloaded into cliptidy by the tests: memory that runs out on demand. While the file named by
// CLIPTIDY_TEST_NO_MEMORY exists, every allocation through operator new fails with
// std::bad_alloc; once it is gone, allocations succeed again. The C library's malloc is left
// alone, so only the program's own allocations fail.
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace {

bool memory_withheld() {
  static const char* const flag = std::getenv("CLIPTIDY_TEST_NO_MEMORY");
  return flag != nullptr && access(flag, F_OK) == 0;
}

void* allocate(std::size_t size) {
  if (memory_withheld()) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
