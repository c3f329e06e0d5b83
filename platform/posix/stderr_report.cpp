#include "platform/posix/stderr_report.h"

#include <cstdio>
#include <string>

#include "platform/lf_text_format.h"

namespace cliptidy {

void report_on_stderr(std::string_view caption, std::string_view text) {
  // Written as bytes: the text is data, never a format.
  std::string report(caption);
  report.push_back('\n');
  report.append(with_lf_line_ends(text));
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

}  // namespace cliptidy
