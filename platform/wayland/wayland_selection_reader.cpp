#include "platform/wayland/wayland_selection_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/wayland/file_descriptor.h"

namespace cliptidy {
namespace {

enum class outcome { complete, cut_short, failed };

// One type asked of the owner: the pipe it writes into, and where its bytes go.
struct incoming {
  file_descriptor from_owner;
  void (selection_read::*append)(std::string_view);
};

// Asks the owner for type through a new pipe; the owner's end goes with the request.
bool ask(wayland_connection& connection, const char* type, incoming& into) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  into.from_owner = file_descriptor(ends[0]);
  file_descriptor to_owner(ends[1]);
  connection.protocol().receive(wayland_connection::offer_proxy(connection.selection().current()),
                                type, to_owner.get());
  // Only the owner's end stays open once the request is sent: its closing is the end of the data.
  return connection.flush();
}

// Asks the owner for the current selection's text, and for its mark when it carries one, both
// before any event can replace the offer, and takes what it writes until it closes each pipe.
// Each pipe has the step bound for its next bytes.
outcome receive(wayland_connection& connection, selection_read& read) {
  std::vector<incoming> asked;
  asked.reserve(2);
  asked.push_back({file_descriptor(), &selection_read::append});
  if (read.wants_hint()) asked.push_back({file_descriptor(), &selection_read::append_hint});
  if (!ask(connection, read.type().c_str(), asked[0])) return outcome::failed;
  if (read.wants_hint() && !ask(connection, std::string(password_hint_type).c_str(), asked[1]))
    return outcome::failed;

  std::array<char, 1 << 16> buffer;
  std::array<pollfd, 2> pipes;
  std::array<incoming*, 2> polled;
  wayland_deadline deadline = wayland_step_deadline();
  for (;;) {
    std::size_t open = 0;
    for (incoming& each : asked) {
      if (each.from_owner.get() < 0) continue;
      pipes[open] = {each.from_owner.get(), POLLIN, 0};
      polled[open++] = &each;
    }
    if (open == 0) break;
    if (!connection.wait({pipes.data(), open}, deadline)) return outcome::failed;
    if (read.cut_short(connection.selection())) return outcome::cut_short;
    bool progress = false;
    for (std::size_t i = 0; i < open; ++i) {
      if (pipes[i].revents == 0) continue;
      incoming& each = *polled[i];
      const ssize_t got = ::read(each.from_owner.get(), buffer.data(), buffer.size());
      if (got == 0) {
        each.from_owner.reset();
        progress = true;
      } else if (got > 0) {
        (read.*each.append)({buffer.data(), static_cast<std::size_t>(got)});
        progress = true;
      } else if (errno != EINTR && errno != EAGAIN) {
        return outcome::failed;
      }
    }
    if (progress) {
      deadline = wayland_step_deadline();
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
        return clipboard_contents{clipboard_contents::held::nothing, {}, {}, changes};
      case selection_read::plan::no_text:
        return clipboard_contents{clipboard_contents::held::other_data, {}, {}, changes};
      case selection_read::plan::receive:
        break;
    }
    selection_read read(connection.selection());
    switch (receive(connection, read)) {
      case outcome::complete:
        return clipboard_contents{clipboard_contents::held::text, read.take_text(),
                                  read.take_hint(), changes};
      case outcome::failed:
        return std::nullopt;
      case outcome::cut_short:
        continue;
    }
  }
  return std::nullopt;
}

}  // namespace cliptidy
