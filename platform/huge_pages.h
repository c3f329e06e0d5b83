#pragma once

#include <cstddef>

namespace cliptidy {

// Asks the system to back the whole huge pages that lie in [block, block + size) with huge pages
// once touched: each then costs one page fault where it cost 512, and on some virtual machines a
// fault costs about 10 us. Only a hint; where the system has no such pages nothing changes.
void prefer_huge_pages(void* block, std::size_t size) noexcept;

}  // namespace cliptidy
