#pragma once

#include <string>

namespace cliptidy {

// The collation locale of the environment: LC_ALL, then LC_COLLATE, then LANG, without encoding;
// a modifier that names a script becomes ICU's script subtag (sr_RS@latin is sr_Latn_RS), others
// are dropped. "" (the root order) when unset, "C" or "POSIX".
std::string collation_locale_from_environment();

}  // namespace cliptidy
