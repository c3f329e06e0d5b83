#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/served_clipboard.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_selection_server.h"

namespace cliptidy {

// The X11 CLIPBOARD selection as the system clipboard. Opening it for a read fetches the owner's
// text; setting the text makes the program's window the owner, which serves it.
class x11_clipboard final : public served_clipboard {
 public:
  // connection is null when no display could be reached: then the clipboard never opens.
  explicit x11_clipboard(x11_connection* connection);

  // After a successful run: keeps the text written available once the program has ended.
  void keep_after_exit();

  bool open(opening purpose) override;
  bool empty() override;
  bool changed_since_read() override;

 private:
  void prepare_ownership(std::string text, std::optional<std::string> hint) override;
  bool take_ownership() override;

  x11_connection* connection_;
  std::unique_ptr<x11_selection_server> server_;
  // The last read: its server time, which the claim of CLIPBOARD uses, its owner, the count of
  // clipboard changes when it began, and the type its owner gave the mark, which it is served with.
  x11_time read_time_ = x11_current_time;
  xcb_window_t read_owner_ = XCB_NONE;
  std::uint64_t read_changes_ = 0;
  x11_atom read_mark_type_ = x11_none;
  // What the next claim offers.
  std::string claim_text_;
  std::optional<x11_offered_mark> claim_mark_;
};

}  // namespace cliptidy
