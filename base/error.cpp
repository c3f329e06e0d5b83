#include "base/error.h"

#include "base/messages.h"

namespace cliptidy {

// Not inlined, so the return address is a code address in the function that raises.
[[gnu::noinline]] void raise_exception(std::string_view message) {
  throw Exception(std::string(message), __builtin_extract_return_addr(__builtin_return_address(0)));
}

[[gnu::noinline]] void raise_out_of_memory() {
  throw EOutOfMemory(messages::out_of_memory,
                     __builtin_extract_return_addr(__builtin_return_address(0)));
}

[[gnu::noinline]] const void* caller_address() {
  return __builtin_extract_return_addr(__builtin_return_address(0));
}

}  // namespace cliptidy
