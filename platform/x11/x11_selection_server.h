#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_outgoing_transfer.h"
#include "platform/x11/x11_selection_request.h"

namespace cliptidy {

// Tells the requestor of a selection request where its answer is: in property, or nowhere
// (x11_none) when the request is refused.
void x11_notify_requestor(xcb_connection_t* connection,
                          const xcb_selection_request_event_t& request, x11_atom property);

// The program as CLIPBOARD owner: takes the selection and answers requests for it, sending large
// answers in INCR chunks with a transfer per requestor property. The caller runs the event loop
// with serve_next_event(), or hands every event to handle().
class x11_selection_server {
 public:
  explicit x11_selection_server(x11_connection& connection) : connection_(connection) {}

  // Asks for CLIPBOARD with a given server time, to offer text (UTF-8, LF line ends) and the mark
  // beside it if there is one: the server ignores the claim if anyone took CLIPBOARD after that
  // time. Sends the claim and waits for nothing.
  void claim(std::string text, x11_time time, std::optional<x11_offered_mark> mark);
  // Whether the last claim made the window the owner of CLIPBOARD: asks the server. A claim the
  // server leaves unanswered within the bound of a step counts as made, as it may take effect
  // whenever the server runs again: it is left pending, for settle_claim to learn its outcome.
  bool confirm_claim();
  // True while a claim confirm_claim counted as made awaits the server's answer.
  bool claim_pending() const { return claimed_ != nullptr; }
  // Waits, for as long as the server takes, for the outcome of a pending claim; true when it made
  // the window the owner. For the background process, which has nothing else to do meanwhile.
  bool settle_claim();
  // Both: false when the server did not make the window its owner (true for a claim left
  // pending).
  bool take_ownership(std::string text, x11_time time,
                      std::optional<x11_offered_mark> mark = std::nullopt) {
    claim(std::move(text), time, std::move(mark));
    return confirm_claim();
  }
  // Stops offering the text: requests are refused until ownership is taken again.
  void drop_text() { offered_.reset(); }
  // Leaves CLIPBOARD to nobody, as a program's clear does, if the window still owns it: a program
  // that took it meanwhile keeps it. Transfers under way go on.
  void give_up();

  // True from taking CLIPBOARD until another program takes it.
  bool owns() const { return owns_; }
  bool transferring() const { return !transfers_.empty(); }
  // Whether the text offered has the password manager's mark beside it.
  bool offers_mark() const { return offered_ != nullptr && offered_->mark.has_value(); }
  x11_time owned_since() const { return owned_since_; }

  // Waits for the next event until deadline at most and handles it. On every call, whatever
  // arrives, gives up on requestors that have not taken their last chunk in time: a steady stream
  // of other events must not keep a stalled transfer alive. Returns the event, for the caller to
  // look at too; null when none came in time or the display has gone.
  x11_event serve_next_event(x11_deadline deadline);
  // Answers requests, sends the next chunk of a transfer, notes the loss of CLIPBOARD; ignores
  // any other event.
  void handle(const xcb_generic_event_t& event);

 private:
  struct transfer {
    outgoing_transfer data;
    x11_deadline deadline;
  };
  using transfer_key = std::pair<x11_window, x11_atom>;

  void answer(const xcb_selection_request_event_t& event);
  std::vector<x11_atom> multiple_pairs(x11_window requestor, x11_atom property);
  void write(x11_window requestor, const x11_property_write& write);
  void continue_transfer(x11_window requestor, x11_atom property);
  void end_transfer(std::map<transfer_key, transfer>::iterator it);
  void watch_properties(x11_window window, bool watch);
  // When the first transfer gives up on its requestor; max when there is none.
  x11_deadline next_deadline() const;
  void drop_stalled_transfers(x11_deadline now);
  bool take_claim(std::optional<xcb_window_t> owner);

  x11_connection& connection_;
  std::unique_ptr<x11_offered_text> offered_;
  std::unique_ptr<x11_offered_text> claimed_;
  bool owns_ = false;
  x11_time owned_since_ = x11_current_time;
  std::map<transfer_key, transfer> transfers_;
};

}  // namespace cliptidy
