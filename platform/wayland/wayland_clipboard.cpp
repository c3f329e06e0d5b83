#include "platform/wayland/wayland_clipboard.h"

#include <unistd.h>

#include <optional>

#include "platform/posix/background_process.h"
#include "platform/wayland/wayland_selection_reader.h"

namespace cliptidy {

void wayland_clipboard::keep_after_exit() {
  if (!server_.owns() || !connection_.flush()) return;
  const std::vector<int> keep = server_.descriptors();
  switch (fork_background(keep)) {
    case process_side::foreground:
      connection_.leave_to_child();
      return;
    case process_side::background:
      server_.serve();
      _exit(0);
    case process_side::unforked:
      // No process can take the text over: this one serves it, or it would be lost.
      server_.serve();
      return;
  }
}

// The compositor announces a new selection before it answers the roundtrip: a copy made since the
// read shows here, just before the text is offered.
bool wayland_clipboard::changed_since_read() {
  return connection_.roundtrip() && connection_.selection().changes() != read_changes_;
}

bool wayland_clipboard::open(opening purpose) {
  if (connection_.broken()) return false;
  if (purpose == opening::write) return true;
  std::optional<clipboard_contents> read = read_clipboard_text(connection_);
  if (!read) return false;
  read_changes_ = read->changes;
  const bool has_text = read->what == clipboard_contents::held::text;
  found(read->what != clipboard_contents::held::nothing,
        has_text ? std::optional(std::move(read->text)) : std::nullopt);
  return true;
}

}  // namespace cliptidy
