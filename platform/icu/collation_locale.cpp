#include "platform/icu/collation_locale.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace cliptidy {

std::string collation_locale_from_environment() {
  std::string value;
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* set = std::getenv(name);
    if (set != nullptr && *set != '\0') {
      value = set;
      break;
    }
  }
  // language[_territory][.codeset][@modifier]: the codeset says nothing of the order, a modifier
  // that names a script does (sr_RS@latin is Serbian in Latin letters); others (@euro) do not.
  const std::size_t at = value.find('@');
  const std::string modifier = at == std::string::npos ? std::string() : value.substr(at + 1);
  std::string locale = value.substr(0, value.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") return {};
  static constexpr std::pair<std::string_view, std::string_view> scripts[] = {
      {"latin", "Latn"},  {"cyrillic", "Cyrl"}, {"devanagari", "Deva"},
      {"arabic", "Arab"}, {"iqtelif", "Latn"},  {"shahmukhi", "Arab"}};
  for (const auto& [name, script] : scripts) {
    if (modifier != name || locale.empty()) continue;
    const std::size_t territory = std::min(locale.find('_'), locale.size());
    std::string with_script = locale.substr(0, territory);
    with_script.append("_").append(script).append(locale, territory);
    locale = std::move(with_script);
  }
  return locale;
}

}  // namespace cliptidy
