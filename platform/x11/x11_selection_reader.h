#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/x11/x11_connection.h"

namespace cliptidy {

// What a read of CLIPBOARD found.
enum class read_outcome {
  text,      // the owner's text, in text
  no_owner,  // nobody owns CLIPBOARD: it holds nothing
  no_text,   // the owner offers no text target: a picture or files, to be left alone
  failed,    // the owner stopped answering within the bound of a step, answered with something
             // other than text, refused every target (TARGETS included), or kept refusing targets
             // it listed or changing while it was read
};
struct clipboard_read {
  read_outcome outcome = read_outcome::failed;
  std::string text;
  // The password manager's mark beside the text, when the owner offers it: its bytes as they came,
  // and the type the owner gave them.
  std::optional<std::string> mark;
  x11_atom mark_type = x11_none;
  // The read that found the outcome: its server time, the owner it asked, and the count of
  // clipboard changes when it began. A later change shows against these, and a claim made with
  // that time fails if anyone took CLIPBOARD after it.
  x11_time time = x11_current_time;
  xcb_window_t owner = XCB_NONE;
  std::uint64_t changes = 0;
};

// The text on CLIPBOARD as UTF-8, asked for as UTF8_STRING, else text/plain;charset=utf-8, STRING
// or TEXT, and after it, in the same attempt, the password manager's mark x-kde-passwordManagerHint
// when the owner lists it. When another program copies during the read (the owner's own window
// again included), or the owner goes away before all has come, it is read again from the start,
// a few times at most: what came is not the newest copy. Running
// out of memory raises EOutOfMemory, or std::bad_alloc where the standard library finds it. Meant
// for when the program owns no selection: other events are dropped.
clipboard_read read_clipboard_text(x11_connection& connection);

}  // namespace cliptidy
