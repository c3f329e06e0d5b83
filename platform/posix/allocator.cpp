#include "platform/posix/allocator.h"

#include <malloc.h>

namespace cliptidy {

void set_up_allocator() {
  // The threads of the pass allocate from the one arena too: memory freed in an arena of a
  // thread's own stays mapped, and the process that stays to serve the clipboard could give back
  // only the main arena's (a third of the text again, for a million lines).
  mallopt(M_ARENA_MAX, 1);
  // Blocks up to 32 MiB (the most the C library allows here) come from the heap and stay there
  // once freed, for the next ones: the pass and the write then reuse memory the system has
  // already handed out, where a fresh mapping costs a page fault on every page, a sixth of the
  // whole run on a million lines. It is all given back before the background process is forked.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace cliptidy
