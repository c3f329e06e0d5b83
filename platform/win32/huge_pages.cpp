#include "platform/huge_pages.h"

namespace cliptidy {

// Large pages on Windows need a privilege that users do not hold: the pass takes small ones.
void prefer_huge_pages(void*, std::size_t) noexcept {}

}  // namespace cliptidy
