#include "platform/wayland/wayland_platform.h"

#include "platform/dbus/desktop_notification.h"
#include "platform/posix/stderr_report.h"

namespace cliptidy {

void wayland_platform::show_failure(std::string_view caption, std::string_view text) {
  report_on_stderr(caption, text);
  show_desktop_notification(caption, text);
}

}  // namespace cliptidy
