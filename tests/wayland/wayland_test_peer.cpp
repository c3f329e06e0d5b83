// A second Wayland program for the tests, in the one role wl-copy cannot take:
//   stalling-owner N  sets the selection, offered as text/plain;charset=utf-8, and answers every
//                     request with N bytes "x" into the pipe, which it then holds open without
//                     writing more; prints "ready" once the compositor has the selection
// It runs until the compositor goes away or it is terminated.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wayland/file_descriptor.h"
#include "platform/wayland/wayland_connection.h"

namespace {

using namespace cliptidy;

struct owner {
  std::string written;
  std::vector<file_descriptor> held;
};

const data_source_listener stalling_listener = {
    [](void* data, wl_proxy*, const char*, std::int32_t fd) {
      auto& stalling = *static_cast<owner*>(data);
      if (write(fd, stalling.written.data(), stalling.written.size()) < 0) return;
      stalling.held.emplace_back(fd);
    },
    [](void*, wl_proxy*) {},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "stalling-owner") return 2;
  const auto connection = wayland_connection::open();
  if (connection == nullptr) return 1;
  owner stalling{std::string(std::strtoul(argv[2], nullptr, 10), 'x'), {}};
  const data_control_protocol& protocol = connection->protocol();
  wl_proxy* source = protocol.create_data_source(connection->manager());
  add_listener(source, stalling_listener, &stalling);
  protocol.offer(source, "text/plain;charset=utf-8");
  protocol.set_selection(connection->device(), source);
  if (!connection->roundtrip()) return 1;
  std::cout << "ready" << std::endl;
  while (connection->wait({}, std::chrono::steady_clock::now() + std::chrono::seconds(60))) {
  }
  return 0;
}
