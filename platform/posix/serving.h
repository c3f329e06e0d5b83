#pragma once

#include <exception>
#include <functional>
#include <span>

namespace cliptidy {

// Answers one request of another program. Whatever fails while answering it (memory, the
// program's own error, any standard exception) refuses that request alone: a process that serves
// the clipboard for hours goes on serving the others.
template <class Answer, class Refuse>
void answer_or_refuse(Answer&& answer, Refuse&& refuse) {
  try {
    answer();
  } catch (const std::exception&) {
    refuse();
  }
}

// Serves the text written after the run has returned: from a background process when one can be
// forked (the run's side hands it the connection with leave_to_child), else from this one, as the
// text would be lost otherwise. A failure that ends serving ends it quietly: a background process
// is never ended by an exception, and its teardown runs inside this handler.
void serve_after_exit(std::span<const int> keep, const std::function<void()>& leave_to_child,
                      const std::function<void()>& serve);

}  // namespace cliptidy
