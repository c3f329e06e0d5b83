#include "platform/x11_application.h"

#include <cstdio>
#include <string>

namespace cliptidy {
namespace {

std::string with_lf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

x11_application::x11_application()
    : connection_(x11_connection::open()), clipboard_(connection_.get()) {}

const comparison& x11_application::collation() {
  if (collation_ == nullptr)
    collation_ = std::make_unique<icu_comparison>(collation_locale_from_environment());
  return *collation_;
}

void x11_application::show_failure(std::string_view caption, std::string_view text) {
  // Written as bytes: the text is data, never a format.
  std::string report(caption);
  report.push_back('\n');
  report.append(with_lf_line_ends(text));
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

}  // namespace cliptidy
