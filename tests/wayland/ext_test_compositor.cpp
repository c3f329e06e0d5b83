// A minimal compositor for the tests, for the one path no compositor of this Debian release takes:
// it offers a seat and ext_data_control_manager_v1 and nothing else, with no outputs or input.
//   ext_test_compositor SOCKET TEXT   listens on SOCKET (in XDG_RUNTIME_DIR), prints "ready", and
//   holds TEXT as the selection, offered as text/plain;charset=utf-8
//   and text/plain. Whenever a client sets the selection, it reads the new selection as
//   text/plain;charset=utf-8 and prints "selection <hex bytes>"; a line "read" on standard input
//   reads it again. It prints "selection none" when the selection is empty, and "cancelled" when it
//   cancels a client's source. It runs until it is terminated.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ext-data-control-v1-server-protocol.h"

namespace {

// What the selection is: the compositor's own text, or a client's source.
struct selection {
  std::vector<std::string> types;
  std::string text;               // when no source
  wl_resource* source = nullptr;  // a client's ext_data_control_source_v1
};

struct compositor {
  wl_display* display = nullptr;
  std::shared_ptr<selection> current;
  std::vector<wl_resource*> devices;
  std::string line;  // standard input up to its next LF
};
compositor state;

void say(const std::string& line) { std::cout << line << std::endl; }

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
  }
  return out;
}

// An offer resource holds the selection it stands for.
void destroy_offer(wl_resource* offer) {
  delete static_cast<std::shared_ptr<selection>*>(wl_resource_get_user_data(offer));
}

void write_all(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
    if (written <= 0) return;
    at += static_cast<std::size_t>(written);
  }
}

void offer_receive(wl_client*, wl_resource* offer, const char* mime_type, int32_t fd) {
  const auto& offered = *static_cast<std::shared_ptr<selection>*>(wl_resource_get_user_data(offer));
  if (offered->source != nullptr) {
    ext_data_control_source_v1_send_send(offered->source, mime_type, fd);
  } else {
    write_all(fd, offered->text);
  }
  close(fd);
}

void destroy_resource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

const struct ext_data_control_offer_v1_interface offer_requests = {offer_receive, destroy_resource};

void announce(wl_resource* device) {
  if (state.current == nullptr) {
    ext_data_control_device_v1_send_selection(device, nullptr);
    return;
  }
  wl_resource* offer = wl_resource_create(wl_resource_get_client(device),
                                          &ext_data_control_offer_v1_interface, 1, 0);
  wl_resource_set_implementation(offer, &offer_requests,
                                 new std::shared_ptr<selection>(state.current), destroy_offer);
  ext_data_control_device_v1_send_data_offer(device, offer);
  for (const std::string& type : state.current->types)
    ext_data_control_offer_v1_send_offer(offer, type.c_str());
  ext_data_control_device_v1_send_selection(device, offer);
}

// The selection a client serves, as it comes through a pipe.
struct pipe_read {
  std::string bytes;
  wl_event_source* watch = nullptr;
};

// Prints the selection once the client closes its end.
int pipe_readable(int fd, uint32_t, void* data) {
  auto* received = static_cast<pipe_read*>(data);
  char buffer[65536];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    received->bytes.append(buffer, static_cast<std::size_t>(got));
    return 0;
  }
  say("selection " + hex(received->bytes));
  wl_event_source_remove(received->watch);
  delete received;
  close(fd);
  return 0;
}

void read_selection() {
  if (state.current == nullptr) return say("selection none");
  if (state.current->source == nullptr) return say("selection " + hex(state.current->text));
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return say("pipe failed");
  ext_data_control_source_v1_send_send(state.current->source, "text/plain;charset=utf-8", ends[1]);
  close(ends[1]);
  auto* received = new pipe_read;
  received->watch =
      wl_event_loop_add_fd(wl_display_get_event_loop(state.display), ends[0],
                           WL_EVENT_READABLE | WL_EVENT_HANGUP, pipe_readable, received);
}

void set_current(std::shared_ptr<selection> next) {
  if (state.current != nullptr && state.current->source != nullptr &&
      (next == nullptr || next->source != state.current->source)) {
    ext_data_control_source_v1_send_cancelled(state.current->source);
    say("cancelled");
  }
  state.current = std::move(next);
  for (wl_resource* device : state.devices) announce(device);
}

// A source: its types as the client lists them, and whether it was used.
struct source_data {
  std::vector<std::string> types;
  bool used = false;
};

void source_offer(wl_client*, wl_resource* source, const char* mime_type) {
  static_cast<source_data*>(wl_resource_get_user_data(source))->types.emplace_back(mime_type);
}

const struct ext_data_control_source_v1_interface source_requests = {source_offer,
                                                                     destroy_resource};

void destroy_source(wl_resource* source) {
  delete static_cast<source_data*>(wl_resource_get_user_data(source));
  if (state.current != nullptr && state.current->source == source) {
    // The owner is gone: an empty clipboard.
    state.current->source = nullptr;
    state.current = nullptr;
    for (wl_resource* device : state.devices) announce(device);
  }
}

void device_set_selection(wl_client*, wl_resource* device, wl_resource* source) {
  if (source == nullptr) return set_current(nullptr);
  auto* data = static_cast<source_data*>(wl_resource_get_user_data(source));
  if (data->used) {
    wl_resource_post_error(device, EXT_DATA_CONTROL_DEVICE_V1_ERROR_USED_SOURCE, "source used");
    return;
  }
  data->used = true;
  auto next = std::make_shared<selection>();
  next->types = data->types;
  next->source = source;
  set_current(next);
  read_selection();
}

void device_set_primary_selection(wl_client*, wl_resource*, wl_resource*) {}

const struct ext_data_control_device_v1_interface device_requests = {
    device_set_selection, destroy_resource, device_set_primary_selection};

void destroy_device(wl_resource* device) { std::erase(state.devices, device); }

void manager_create_data_source(wl_client* client, wl_resource* manager, uint32_t id) {
  wl_resource* source = wl_resource_create(client, &ext_data_control_source_v1_interface,
                                           wl_resource_get_version(manager), id);
  wl_resource_set_implementation(source, &source_requests, new source_data, destroy_source);
}

void manager_get_data_device(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
  wl_resource* device = wl_resource_create(client, &ext_data_control_device_v1_interface,
                                           wl_resource_get_version(manager), id);
  wl_resource_set_implementation(device, &device_requests, nullptr, destroy_device);
  state.devices.push_back(device);
  announce(device);
}

const struct ext_data_control_manager_v1_interface manager_requests = {
    manager_create_data_source, manager_get_data_device, destroy_resource};

void bind_manager(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* manager =
      wl_resource_create(client, &ext_data_control_manager_v1_interface, int(version), id);
  wl_resource_set_implementation(manager, &manager_requests, nullptr, nullptr);
}

// A seat with no devices: clients may only name it.
void seat_no_device(wl_client*, wl_resource* seat, uint32_t) {
  wl_resource_post_error(seat, WL_SEAT_ERROR_MISSING_CAPABILITY, "no input devices");
}
const struct wl_seat_interface seat_requests = {seat_no_device, seat_no_device, seat_no_device,
                                                destroy_resource};

void bind_seat(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* seat = wl_resource_create(client, &wl_seat_interface, int(version), id);
  wl_resource_set_implementation(seat, &seat_requests, nullptr, nullptr);
  wl_seat_send_capabilities(seat, 0);
}

int stdin_readable(int fd, uint32_t mask, void*) {
  char buffer[256];
  const ssize_t got = (mask & WL_EVENT_READABLE) ? read(fd, buffer, sizeof buffer) : 0;
  if (got <= 0) return 0;
  for (const char c : std::string_view(buffer, static_cast<std::size_t>(got))) {
    if (c != '\n') {
      state.line.push_back(c);
      continue;
    }
    if (state.line == "read") read_selection();
    state.line.clear();
  }
  return 0;
}

int terminate(int, void* display) {
  wl_display_terminate(static_cast<wl_display*>(display));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  signal(SIGPIPE, SIG_IGN);
  state.display = wl_display_create();
  if (wl_display_add_socket(state.display, argv[1]) != 0) return 1;
  wl_global_create(state.display, &wl_seat_interface, 1, nullptr, bind_seat);
  wl_global_create(state.display, &ext_data_control_manager_v1_interface, 1, nullptr, bind_manager);
  auto held = std::make_shared<selection>();
  held->types = {"text/plain;charset=utf-8", "text/plain"};
  held->text = argv[2];
  state.current = held;
  wl_event_loop* loop = wl_display_get_event_loop(state.display);
  wl_event_loop_add_signal(loop, SIGTERM, terminate, state.display);
  say("ready");
  wl_event_loop_add_fd(loop, STDIN_FILENO, WL_EVENT_READABLE, stdin_readable, nullptr);
  wl_display_run(state.display);
  wl_display_destroy_clients(state.display);
  wl_display_destroy(state.display);
  return 0;
}
