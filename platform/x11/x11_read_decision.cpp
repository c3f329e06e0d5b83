#include "platform/x11/x11_read_decision.h"

namespace cliptidy {
namespace {

read_verdict judge(const read_attempt& attempt) {
  // Another program copied during the read: whatever came, even whole, is no longer the newest
  // copy. A new owner refuses requests timed before it took CLIPBOARD, and the old one may no
  // longer answer at all.
  if (attempt.owner_changed) return read_verdict::read_again;
  // An owner gone in the middle of the read has left the clipboard to nobody, or to a newer owner:
  // the next attempt reads whichever it is, without waiting on a window that no longer answers.
  if (attempt.owner_gone) return read_verdict::read_again;
  // A secret's text without its mark would be written back unmarked, into every clipboard history:
  // a mark that was listed and cannot be had fails the read, as the text would.
  if (attempt.text == text_answer::received)
    return attempt.mark == mark_answer::failed ? read_verdict::failed : read_verdict::text;
  if (attempt.targets == conversion::unanswered || attempt.text != text_answer::refused)
    return read_verdict::failed;
  // Every text target was refused. An owner that refuses a target it has just listed has most
  // likely taken CLIPBOARD again since, after the time of the request.
  if (attempt.text_listed) return read_verdict::read_again;
  // An owner that refuses even TARGETS is not letting the program read (some Wayland compositors
  // do so while a Wayland window has focus): that is no reason to empty the clipboard.
  return attempt.targets == conversion::refused ? read_verdict::failed : read_verdict::no_text;
}

}  // namespace

read_verdict judge_read_attempt(const read_attempt& attempt, int attempt_number) {
  const read_verdict verdict = judge(attempt);
  if (verdict == read_verdict::read_again && attempt_number >= x11_read_attempts)
    return read_verdict::failed;
  return verdict;
}

}  // namespace cliptidy
