#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace cliptidy {

void prefer_huge_pages(void* block, std::size_t size) noexcept {
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (start + size) & ~(huge_page - 1);
  // A kernel without transparent huge pages refuses the advice, which changes nothing.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace cliptidy
