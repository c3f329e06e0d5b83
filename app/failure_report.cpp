#include "app/failure_report.h"

#include <cinttypes>
#include <cstdio>

#include "base/messages.h"

namespace cliptidy {
namespace {

// The longest prefix of at most limit bytes that does not end inside a UTF-8 character.
std::string cut(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

failure_report make_failure_report(const Exception& error, std::string_view module_name,
                                   std::uintptr_t module_offset) {
  char address[2 * sizeof(std::uintptr_t) + 1];
  std::snprintf(address, sizeof address, "%08" PRIXPTR, module_offset);
  const std::string& message = error.message();
  const bool needs_dot = !message.empty() && message.back() != '.';

  // Built by joining: the message is data, never a format.
  std::string text;
  text.append(error.type_name())
      .append(messages::report_at_module)
      .append(module_name)
      .append(messages::report_at_address)
      .append(address)
      .append(messages::report_raised)
      .append(message)
      .append(needs_dot ? "." : "")
      .append("\r\n");
  return {cut(messages::report_caption, 63), cut(std::move(text), 1023)};
}

}  // namespace cliptidy
