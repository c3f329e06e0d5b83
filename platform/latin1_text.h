#pragma once

#include <string>
#include <string_view>

namespace cliptidy {

// Latin-1, the STRING target of X11 and Wayland's STRING type, and the program's UTF-8.
// Characters Latin-1 cannot hold become "?", as does each maximal piece of bytes that is not valid
// UTF-8.
std::string latin1_from_utf8(std::string_view utf8);
std::string utf8_from_latin1(std::string_view latin1);

}  // namespace cliptidy
