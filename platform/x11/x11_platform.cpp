#include "platform/x11/x11_platform.h"

#include "platform/dbus/desktop_notification.h"
#include "platform/posix/stderr_report.h"

namespace cliptidy {

x11_platform::x11_platform() : connection_(x11_connection::open()), clipboard_(connection_.get()) {}

void x11_platform::show_failure(std::string_view caption, std::string_view text) {
  report_on_stderr(caption, text);
  show_desktop_notification(caption, text);
}

}  // namespace cliptidy
