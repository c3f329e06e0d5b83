#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/x11/x11_atoms.h"

namespace cliptidy {

// A SelectionRequest as the owner receives it.
struct x11_selection_request {
  x11_window requestor = 0;
  x11_atom selection = x11_none;
  x11_atom target = x11_none;
  x11_atom property = x11_none;
  x11_time time = x11_current_time;
};

// A mark served beside the text, as the owner it was read from gave it: the target it is asked
// for by, the type of its answer, and its bytes.
struct x11_offered_mark {
  x11_atom target = x11_none;
  x11_atom type = x11_none;
  std::shared_ptr<const std::string> bytes;
};

// The text the program serves while it owns CLIPBOARD, in each encoding it offers, and the mark
// beside it if it has one. The Latin-1 form is made when first asked for: most requestors never
// do, and the process that serves the text for hours should hold one copy of it, not two.
struct x11_offered_text {
  x11_offered_text(std::string text, x11_time owned_since,
                   std::optional<x11_offered_mark> offered_mark = std::nullopt);
  std::shared_ptr<const std::string> latin1() const;
  std::shared_ptr<const std::string> utf8;
  x11_time since;
  std::optional<x11_offered_mark> mark;

 private:
  mutable std::shared_ptr<const std::string> latin1_;
};

// The value one target converts to. The bytes are shared, so a long transfer keeps them alive
// even when the program's text changes meanwhile.
struct x11_answer {
  x11_atom type = x11_none;
  std::uint8_t format = 8;
  std::shared_ptr<const std::string> bytes;
};

struct x11_property_write {
  x11_atom property = x11_none;
  x11_answer answer;
};

// What the owner does for a request: write these properties on the requestor's window in order,
// then notify it with notify_property (None when the request is refused).
struct x11_reply {
  std::vector<x11_property_write> writes;
  x11_atom notify_property = x11_none;
};

// The answer for one target: the text as UTF8_STRING, text/plain;charset=utf-8, STRING or TEXT
// (Latin-1), the mark's target when there is one, and TARGETS, TIMESTAMP and SAVE_TARGETS. Null
// for any other target.
std::unique_ptr<x11_answer> answer_target(x11_atom target, const x11_offered_text& offered,
                                          const x11_atoms& atoms);

// The reply to a request for CLIPBOARD. offered is null when the program does not own it;
// multiple_pairs are the atom pairs of the requestor's property when the target is MULTIPLE.
x11_reply reply_to(const x11_selection_request& request, const x11_offered_text* offered,
                   std::span<const x11_atom> multiple_pairs, const x11_atoms& atoms);

}  // namespace cliptidy
