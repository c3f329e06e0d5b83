#include "platform/wayland/wayland_selection_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/wayland/file_descriptor.h"

namespace cliptidy {
namespace {

enum class outcome { complete, cut_short, failed };

// Asks the owner for the current selection through a pipe and takes what it writes until it
// closes its end.
outcome receive(wayland_connection& connection, selection_read& read) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return outcome::failed;
  file_descriptor from_owner(ends[0]);
  file_descriptor to_owner(ends[1]);
  connection.protocol().receive(wayland_connection::offer_proxy(connection.selection().current()),
                                read.type().c_str(), to_owner.get());
  if (!connection.flush()) return outcome::failed;
  // Only the owner's end stays open: its closing is the end of the text.
  to_owner.reset();

  std::array<char, 1 << 16> buffer;
  wayland_deadline deadline = wayland_step_deadline();
  for (;;) {
    pollfd pipe = {from_owner.get(), POLLIN, 0};
    if (!connection.wait({&pipe, 1}, deadline)) return outcome::failed;
    if (read.cut_short(connection.selection())) return outcome::cut_short;
    if (pipe.revents != 0) {
      const ssize_t got = ::read(from_owner.get(), buffer.data(), buffer.size());
      if (got == 0) break;
      if (got < 0 && errno != EINTR && errno != EAGAIN) return outcome::failed;
      if (got > 0) {
        read.append({buffer.data(), static_cast<std::size_t>(got)});
        deadline = wayland_step_deadline();
      }
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return outcome::failed;
    }
  }
  // An owner whose selection was replaced may stop writing and close at once; the compositor
  // announces the new selection before it answers this roundtrip.
  if (!connection.roundtrip()) return outcome::failed;
  return read.cut_short(connection.selection()) ? outcome::cut_short : outcome::complete;
}

}  // namespace

std::optional<clipboard_contents> read_clipboard_text(wayland_connection& connection) {
  // The device announces the current selection in answer to the roundtrip after its creation;
  // this second one makes sure every offer event has come too.
  if (!connection.roundtrip()) return std::nullopt;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::uint64_t changes = connection.selection().changes();
    switch (selection_read::plan_for(connection.selection())) {
      case selection_read::plan::empty:
        return clipboard_contents{clipboard_contents::held::nothing, {}, changes};
      case selection_read::plan::no_text:
        return clipboard_contents{clipboard_contents::held::other_data, {}, changes};
      case selection_read::plan::receive:
        break;
    }
    selection_read read(connection.selection());
    switch (receive(connection, read)) {
      case outcome::complete:
        return clipboard_contents{clipboard_contents::held::text, read.take_text(), changes};
      case outcome::failed:
        return std::nullopt;
      case outcome::cut_short:
        continue;
    }
  }
  return std::nullopt;
}

}  // namespace cliptidy
