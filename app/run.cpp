#include "app/run.h"

#include <new>

#include "app/clipboard.h"
#include "app/error.h"
#include "app/failure_report.h"
#include "app/messages.h"
#include "platform/module.h"
#include "tidy/tidy.h"

namespace cliptidy {
namespace {

void tidy_clipboard(TApplication& app) {
  TStringList list;
  TClipboard clipboard(app.clipboard());
  std::optional<std::string> text = clipboard.read_text();
  // A clipboard that holds no text is left as it is.
  if (!text) return;
  const std::string tidied = tidy(std::move(*text), list, app.collation());
  clipboard.write_text(tidied);
}

int report(TApplication& app, const Exception& error) {
  const failure_report shown =
      make_failure_report(error, executable_name(), module_offset(error.address()));
  app.show_failure(shown.caption, shown.text);
  return 1;
}

}  // namespace

int run(TApplication& app) {
  try {
    tidy_clipboard(app);
    return 0;
  } catch (const Exception& error) {
    return report(app, error);
  } catch (const std::bad_alloc&) {
    // The allocation failed inside the standard library; the report shows where the run learnt of
    // it.
    return report(app, EOutOfMemory(messages::out_of_memory, caller_address()));
  }
}

}  // namespace cliptidy
