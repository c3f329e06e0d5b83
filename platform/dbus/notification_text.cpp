#include "platform/dbus/notification_text.h"

#include "platform/lf_text_format.h"

namespace cliptidy {

std::string notification_body(std::string_view report_text, bool server_reads_markup) {
  std::string lines = with_lf_line_ends(report_text);
  if (!lines.empty() && lines.back() == '\n') lines.pop_back();
  if (!server_reads_markup) return lines;
  std::string body;
  body.reserve(lines.size());
  for (const char c : lines) {
    switch (c) {
      case '&':
        body += "&amp;";
        break;
      case '<':
        body += "&lt;";
        break;
      case '>':
        body += "&gt;";
        break;
      default:
        body.push_back(c);
    }
  }
  return body;
}

}  // namespace cliptidy
