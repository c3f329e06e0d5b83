#pragma once

#include <string_view>

namespace cliptidy {

// Shows a failure report as a desktop notification (org.freedesktop.Notifications on the session
// bus): critical, so that it stays until dismissed, as the Windows message box does. It gives up
// silently after 2 s, and at once without a session bus, a notification service or sd-bus: the
// report is on standard error already.
void show_desktop_notification(std::string_view caption, std::string_view text);

}  // namespace cliptidy
