#pragma once

#include <optional>
#include <string>

#include "platform/served_clipboard.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_selection_server.h"

namespace cliptidy {

// The Wayland regular selection as the system clipboard, through data control. Opening it for a
// read takes the owner's text through a pipe; setting the text makes the program's data source
// the selection, which serves it.
class wayland_clipboard final : public served_clipboard {
 public:
  explicit wayland_clipboard(wayland_connection& connection)
      : connection_(connection), server_(connection) {}

  // After a successful run: leaves a background process that serves the text once the program has
  // ended, until another program takes the clipboard or the compositor goes away; a text with the
  // password manager's mark until secret_lifetime after the write at the latest, when the
  // clipboard is emptied.
  void keep_after_exit();

  bool open(opening purpose) override;
  bool empty() override { return true; }
  bool changed_since_read() override;

 private:
  void prepare_ownership(std::string text, std::optional<std::string> hint) override {
    server_.prepare(std::move(text), std::move(hint));
  }
  bool take_ownership() override { return server_.take_ownership(); }

  wayland_connection& connection_;
  wayland_selection_server server_;
  // The point in the selection's history at which the last read began.
  std::uint64_t read_changes_ = 0;
};

}  // namespace cliptidy
