// The plug-in's entry: the one symbol it exports.
#include "platform/icu/icu_plugin.h"

#include "platform/icu/icu_comparison.h"

namespace {

std::unique_ptr<cliptidy::comparison> open_collation() {
  return std::make_unique<cliptidy::icu_comparison>(cliptidy::collation_locale_from_environment());
}

cliptidy::ascii_order ascii_order_of(const cliptidy::comparison& collation) {
  // The plug-in's collation is always its own. The caller, which keeps the order, names its locale.
  const auto& icu = static_cast<const cliptidy::icu_comparison&>(collation);
  return {{}, icu.turkic(), icu.ascii_keys()};
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const cliptidy::icu_plugin cliptidy_icu_plugin{
    cliptidy::icu_plugin::current_version, open_collation, ascii_order_of};
