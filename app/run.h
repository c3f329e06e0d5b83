#pragma once

#include "app/platform_services.h"

namespace cliptidy {

// The main routine and the top-level handler: reads the clipboard, tidies the text, writes it
// back. Returns the exit code: 0, or 1 after the one failure report.
int run(platform_services& app);

}  // namespace cliptidy
