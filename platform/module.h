#pragma once

#include <cstdint>
#include <string>

namespace cliptidy {

// The running executable's file name, without its directory.
std::string executable_name();
// address as an offset from the start of the module (executable or library) that holds it.
std::uintptr_t module_offset(const void* address);

}  // namespace cliptidy
