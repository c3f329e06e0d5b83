#pragma once

#include <memory>

#include "platform/icu/ascii_order.h"
#include "tidy/comparison.h"

namespace cliptidy {

// What libcliptidy-icu.so gives the program: the locale order by ICU. The program opens the
// plug-in at run time on a thread of its own, so that loading ICU's libraries, which takes longer
// than the rest of the program's start, overlaps connecting to the display and reading.
// The plug-in is built and installed with the program; version tells a stale one apart.
struct icu_plugin {
  static constexpr int current_version = 3;
  int version;
  // ICU's order for the environment's collation locale (icu_comparison). Raises Exception.
  std::unique_ptr<comparison> (*open_collation)();
  // The order of lines of printable ASCII as tables, for the collation open_collation gave: what
  // a later run keeps to order such lines without loading ICU. Takes a few milliseconds. The
  // locale is left for the caller to name.
  ascii_order (*ascii_order_of)(const comparison& collation);
};

// The plug-in's file name, and the name of its one exported symbol: the icu_plugin.
inline constexpr char icu_plugin_file[] = "libcliptidy-icu.so";
inline constexpr char icu_plugin_symbol[] = "cliptidy_icu_plugin";

}  // namespace cliptidy
