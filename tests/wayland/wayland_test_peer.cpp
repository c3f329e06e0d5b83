// A second Wayland program for the tests, in the roles wl-copy cannot take:
//   stalling-owner N  sets the selection, offered as text/plain;charset=utf-8, and answers every
//                     request with N bytes "x" into the pipe, which it then holds open without
//                     writing more
//   yielding-owner N  the same, but closes the pipes it holds once another program takes the
//                     selection, as an owner that stops serving when replaced may
//   text-owner TYPE [MARK]
//                     sets the selection, offered under TYPE alone, and answers every request
//                     with the bytes read from standard input; with MARK, offers the password
//                     manager's mark x-kde-passwordManagerHint too, holding MARK (two types with
//                     bytes of their own, which wl-copy cannot offer)
//   copier TEXT       connected, copies TEXT (text/plain;charset=utf-8) each time a line comes on
//                     standard input, with a request already made: a copy at a chosen moment,
//                     which starting wl-copy then would make milliseconds later
// Each prints "ready" once the compositor has the selection (the copier: once connected, then
// "copied" once the compositor has each copy), and runs until the compositor goes away or it is
// terminated.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wayland/file_descriptor.h"
#include "platform/wayland/wayland_connection.h"

namespace {

using namespace cliptidy;

struct owner {
  std::string written;
  std::optional<std::string> mark;
  bool close_after_writing;
  bool yields;
  std::vector<file_descriptor> held;
};

const data_source_listener owner_listener = {
    [](void* data, wl_proxy*, const char* type, std::int32_t fd) {
      auto& serving = *static_cast<owner*>(data);
      file_descriptor pipe(fd);
      const std::string& bytes =
          type == password_hint_type && serving.mark ? *serving.mark : serving.written;
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t written = write(pipe.get(), bytes.data() + at, bytes.size() - at);
        if (written <= 0) return;
        at += static_cast<std::size_t>(written);
      }
      if (!serving.close_after_writing) serving.held.push_back(std::move(pipe));
    },
    // Cancelled: a yielding owner lets go of its readers.
    [](void* data, wl_proxy*) {
      auto& serving = *static_cast<owner*>(data);
      if (serving.yields) serving.held.clear();
    },
};

}  // namespace

// Copies text each time a line comes on standard input, until it ends.
int copy_on_each_line(wayland_connection& connection, owner& serving) {
  const data_control_protocol& protocol = connection.protocol();
  std::cout << "ready" << std::endl;
  for (;;) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (!connection.wait({&input, 1}, std::chrono::steady_clock::now() + std::chrono::seconds(60)))
      return 1;
    if (input.revents == 0) continue;
    char line[64];
    if (read(STDIN_FILENO, line, sizeof line) <= 0) return 0;
    wl_proxy* source = protocol.create_data_source(connection.manager());
    add_listener(source, owner_listener, &serving);
    protocol.offer(source, "text/plain;charset=utf-8");
    protocol.set_selection(connection.device(), source);
    if (!connection.roundtrip()) return 1;
    std::cout << "copied" << std::endl;
  }
}

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string_view(argv[1]) == "text-owner")) return 2;
  const std::string_view role = argv[1];
  owner serving{};
  std::string type = "text/plain;charset=utf-8";
  if (role == "stalling-owner" || role == "yielding-owner") {
    serving = {std::string(std::strtoul(argv[2], nullptr, 10), 'x'),
               std::nullopt,
               false,
               role == "yielding-owner",
               {}};
  } else if (role == "text-owner") {
    type = argv[2];
    serving = {std::string(std::istreambuf_iterator<char>(std::cin), {}),
               argc == 4 ? std::optional<std::string>(argv[3]) : std::nullopt,
               true,
               false,
               {}};
  } else if (role == "copier") {
    serving = {argv[2], std::nullopt, true, false, {}};
  } else {
    return 2;
  }
  const auto connection = wayland_connection::open();
  if (connection == nullptr) return 1;
  if (role == "copier") return copy_on_each_line(*connection, serving);
  const data_control_protocol& protocol = connection->protocol();
  wl_proxy* source = protocol.create_data_source(connection->manager());
  add_listener(source, owner_listener, &serving);
  protocol.offer(source, type.c_str());
  if (serving.mark) protocol.offer(source, std::string(password_hint_type).c_str());
  protocol.set_selection(connection->device(), source);
  if (!connection->roundtrip()) return 1;
  std::cout << "ready" << std::endl;
  while (connection->wait({}, std::chrono::steady_clock::now() + std::chrono::seconds(60))) {
  }
  return 0;
}
