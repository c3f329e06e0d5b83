#pragma once

#include <string>
#include <string_view>

namespace cliptidy {

// Where the program's plug-in of this file name is: in the program's private library folder once
// installed, beside the program in the build tree. Empty where the program's own path is unknown:
// no bare file name, which dlopen would look for in LD_LIBRARY_PATH.
std::string plugin_path(std::string_view file);

// The symbol the plug-in at path exports under this name; null where the plug-in cannot be opened
// or lacks it. Only a path with a slash is opened: dlopen then searches no folder. The plug-in
// stays open for the rest of the process, which runs its code.
const void* plugin_symbol(const std::string& path, const char* symbol);

}  // namespace cliptidy
