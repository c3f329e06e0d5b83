#include "app/run.h"

#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

#include "app/clipboard.h"
#include "app/failure_report.h"
#include "base/error.h"
#include "base/messages.h"
#include "platform/module.h"
#include "tidy/tidy.h"

namespace cliptidy {
namespace {

// How many times a run reads and tidies, when another program keeps copying meanwhile.
constexpr int tidy_attempts = 3;

void tidy_clipboard(platform_services& app) {
  TClipboard clipboard(app.clipboard());
  for (int attempt = 0; attempt < tidy_attempts; ++attempt) {
    TStringList list;
    std::optional<std::string> text = clipboard.read_text();
    // A picture or a list of files has nothing to tidy, and must not be replaced.
    if (!text) return;
    const comparison& order = app.collation(*text);
    const std::string tidied = tidy(std::move(*text), list, order);
    // The text read and its lines go before the write makes its copies of the result.
    list.clear();
    // A copy made since the read is newer than the text tidied: it is read and tidied in turn.
    if (clipboard.write_text(tidied) == TClipboard::write_result::written) return;
  }
  // The clipboard keeps changing: it stays as the other program left it.
  raise_exception(messages::cannot_set_clipboard_data);
}

int report(platform_services& app, const Exception& error) {
  const failure_report shown =
      make_failure_report(error, executable_name(), module_offset(error.address()));
  app.show_failure(shown.caption, shown.text);
  return 1;
}

}  // namespace

int run(platform_services& app) {
  try {
    tidy_clipboard(app);
    return 0;
  } catch (const Exception& error) {
    // First: the program's own errors are standard exceptions too.
    return report(app, error);
  } catch (const std::bad_alloc&) {
    // The allocation failed inside the standard library; the report shows where the run learnt of
    // it.
    return report(app, EOutOfMemory(messages::out_of_memory, caller_address()));
  } catch (const std::length_error&) {
    // A container asked to grow past what it can address: memory in all but name.
    return report(app, EOutOfMemory(messages::out_of_memory, caller_address()));
  } catch (const std::exception& error) {
    return report(app, Exception(error.what(), caller_address()));
  }
}

}  // namespace cliptidy
