#include "platform/wayland/wayland_clipboard.h"

#include <optional>

#include "platform/posix/serving.h"
#include "platform/secret_bound.h"
#include "platform/wayland/wayland_selection_reader.h"

namespace cliptidy {

void wayland_clipboard::keep_after_exit() {
  if (!server_.owns() || !connection_.flush()) return;
  // A secret is served for its short life only, from the write, which has just been made.
  const wayland_deadline give_up_at = server_.offers_mark()
                                          ? std::chrono::steady_clock::now() + secret_lifetime
                                          : wayland_deadline::max();
  serve_after_exit(
      server_.descriptors(), [this] { connection_.leave_to_child(); },
      [this, give_up_at] { server_.serve(give_up_at); });
}

// The compositor announces a new selection before it answers the roundtrip: a copy made since the
// read shows here, just before the text is offered. A selection cleared because its owner went
// away is none, nor is this program's own.
bool wayland_clipboard::changed_since_read() {
  return connection_.roundtrip() && connection_.selection().newer_copy_since(read_changes_);
}

bool wayland_clipboard::open(opening purpose) {
  if (connection_.broken()) return false;
  if (purpose == opening::write) return true;
  std::optional<clipboard_contents> read = read_clipboard_text(connection_);
  if (!read) return false;
  read_changes_ = read->changes;
  const bool has_text = read->what == clipboard_contents::held::text;
  found(read->what != clipboard_contents::held::nothing,
        has_text ? std::optional(std::move(read->text)) : std::nullopt, std::move(read->hint));
  return true;
}

}  // namespace cliptidy
