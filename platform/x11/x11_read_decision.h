#pragma once

namespace cliptidy {

// How an owner answered one conversion request.
enum class conversion { answered, refused, unanswered };

// How asking the owner for its text ended.
enum class text_answer {
  received,    // a text target's answer came in whole
  not_text,    // an answer came, but broke off or was not text
  refused,     // every text target asked was refused, or there was none to ask
  unanswered,  // a request went unanswered within the bound of a step
};

// How asking the owner for the password manager's mark ended, once its text had come.
enum class mark_answer {
  not_listed,  // the owner's TARGETS did not list it (or were not answered): there is none
  received,    // its answer came in whole
  failed,      // it was listed but refused, unanswered or broken off
};

// One attempt at reading CLIPBOARD, as the reader saw it.
struct read_attempt {
  conversion targets = conversion::unanswered;  // the answer to TARGETS
  bool text_listed = false;                     // that answer listed a text target
  text_answer text = text_answer::refused;      // what asking for the text came to
  bool owner_changed = false;                   // another program took CLIPBOARD during the attempt
  bool owner_gone = false;  // the owner went away (window destroyed, connection closed) before
                            // everything asked for had come
  mark_answer mark = mark_answer::not_listed;  // what asking for the mark came to
};

// What to make of an attempt.
enum class read_verdict {
  text,        // the owner's text was read
  no_text,     // the owner offers no text: a picture or files, to be left alone
  read_again,  // CLIPBOARD changed hands or its owner went away, or it was refused in a way only
               // that explains
  failed,      // the owner cannot be read: the clipboard is to be left as it is
};

// How many attempts a read makes before it gives up on an owner that keeps changing or refusing.
inline constexpr int x11_read_attempts = 3;

// The verdict on an attempt; attempt counts from 1, and the last one fails where another would
// read again.
read_verdict judge_read_attempt(const read_attempt& attempt, int attempt_number);

}  // namespace cliptidy
