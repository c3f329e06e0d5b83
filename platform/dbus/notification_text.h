#pragma once

#include <string>
#include <string_view>

namespace cliptidy {

// The body of the desktop notification that shows a failure report: the report's lines with LF
// line ends and no line end after the last, as the message box shows them. Where the server
// announces body markup, &, < and > are escaped, so the report always reads as plain text.
std::string notification_body(std::string_view report_text, bool server_reads_markup);

}  // namespace cliptidy
