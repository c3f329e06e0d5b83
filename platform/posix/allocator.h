#pragma once

namespace cliptidy {

// Sets the C library's allocator up for a pass over a large text, before anything allocates much.
// The benchmarks set it up the same way, so that they time the program's pass.
void set_up_allocator();

}  // namespace cliptidy
