// A second X11 program for the tests, in the roles xclip cannot take:
//   manager       a clipboard manager: owns CLIPBOARD_MANAGER, saves CLIPBOARD on SAVE_TARGETS and
//                 then serves it; prints "ready", then "saved" once it holds the text
//   silent-owner  owns CLIPBOARD and never answers; prints "ready <window>"
//   refusing-owner  owns CLIPBOARD and refuses every target; prints "ready <window>"
//   owner         prints the window that owns CLIPBOARD
//   multiple      asks the owner for UTF8_STRING, image/png and STRING in one MULTIPLE request
//                 and prints each target's answer, or "refused"
//   stalled-reader  asks for UTF8_STRING and never takes the answer; prints "stalled" once the
//                 owner has answered
// Each runs until the display goes away, except owner and multiple, which end at once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11_bounds.h"
#include "platform/x11_connection.h"
#include "platform/x11_selection_reader.h"
#include "platform/x11_selection_server.h"

namespace {

using namespace cliptidy;

bool own(x11_connection& connection, x11_atom selection) {
  const std::optional<x11_time> time = connection.server_time();
  if (!time) return false;
  xcb_set_selection_owner(connection.get(), connection.window(), selection, *time);
  return connection.selection_owner(selection) == connection.window();
}

void say(const std::string& line) { std::cout << line << std::endl; }

void wait_until_display_gone(x11_connection& connection) {
  while (!connection.broken()) connection.next_event(x11_deadline::max());
}

void answer(x11_connection& connection, const xcb_selection_request_event_t& request,
            x11_atom property) {
  xcb_selection_notify_event_t notice{};
  notice.response_type = XCB_SELECTION_NOTIFY;
  notice.time = request.time;
  notice.requestor = request.requestor;
  notice.selection = request.selection;
  notice.target = request.target;
  notice.property = property;
  xcb_send_event(connection.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notice));
  xcb_flush(connection.get());
}

int manager(x11_connection& connection) {
  const x11_atoms& atoms = connection.atoms();
  if (!own(connection, atoms.clipboard_manager)) return 1;
  say("ready");
  x11_selection_server server(connection);
  while (x11_event event = connection.next_event(x11_deadline::max())) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST) {
      server.handle(*event);
      continue;
    }
    const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(*event);
    if (request.selection != atoms.clipboard_manager) {
      server.handle(*event);
      continue;
    }
    bool saved = false;
    if (request.target == atoms.save_targets) {
      const std::optional<std::string> text = read_clipboard_text(connection);
      saved = text && server.take_ownership(*text);
    }
    answer(connection, request, saved ? request.property : x11_none);
    if (saved) say("saved");
  }
  return 0;
}

int silent_owner(x11_connection& connection) {
  if (!own(connection, connection.atoms().clipboard)) return 1;
  say("ready " + std::to_string(connection.window()));
  wait_until_display_gone(connection);
  return 0;
}

int refusing_owner(x11_connection& connection) {
  if (!own(connection, connection.atoms().clipboard)) return 1;
  say("ready " + std::to_string(connection.window()));
  while (x11_event event = connection.next_event(x11_deadline::max())) {
    if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST)
      answer(connection, reinterpret_cast<const xcb_selection_request_event_t&>(*event), x11_none);
  }
  return 0;
}

xcb_atom_t intern(x11_connection& connection, std::string_view name) {
  const x11_owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection.get(),
      xcb_intern_atom(connection.get(), 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return reply == nullptr ? XCB_NONE : reply->atom;
}

std::string property_text(x11_connection& connection, xcb_atom_t property) {
  const x11_owned<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection.get(),
                             xcb_get_property(connection.get(), 1, connection.window(), property,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                             nullptr));
  if (reply == nullptr) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

int multiple(x11_connection& connection) {
  const x11_atoms& atoms = connection.atoms();
  const std::vector<std::string_view> targets = {"UTF8_STRING", "image/png", "STRING"};
  std::vector<std::uint32_t> pairs;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    pairs.push_back(intern(connection, targets[i]));
    pairs.push_back(intern(connection, "CLIPTIDY_TEST_" + std::to_string(i)));
  }
  const xcb_atom_t request = intern(connection, "CLIPTIDY_TEST_MULTIPLE");
  xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, connection.window(), request,
                      atoms.atom_pair, 32, static_cast<std::uint32_t>(pairs.size()), pairs.data());
  const std::optional<x11_time> time = connection.server_time();
  if (!time) return 1;
  xcb_convert_selection(connection.get(), connection.window(), atoms.clipboard, atoms.multiple,
                        request, *time);
  const x11_deadline deadline = std::chrono::steady_clock::now() + x11_step_bound;
  while (x11_event event = connection.next_event(deadline)) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
    if (reinterpret_cast<const xcb_selection_notify_event_t&>(*event).property == XCB_NONE) {
      say("MULTIPLE refused");
      return 0;
    }
    // The owner wrote the pairs back, with None for each target it could not convert.
    const std::string answered = property_text(connection, request);
    std::vector<std::uint32_t> result(answered.size() / 4);
    std::copy_n(answered.data(), result.size() * 4, reinterpret_cast<char*>(result.data()));
    for (std::size_t i = 0; i < targets.size() && 2 * i + 1 < result.size(); ++i) {
      say(std::string(targets[i]) + ": " +
          (result[2 * i + 1] == XCB_NONE ? "refused"
                                         : property_text(connection, pairs[2 * i + 1])));
    }
    return 0;
  }
  return 1;
}

int stalled_reader(x11_connection& connection) {
  const x11_atoms& atoms = connection.atoms();
  const std::optional<x11_time> time = connection.server_time();
  if (!time) return 1;
  xcb_convert_selection(connection.get(), connection.window(), atoms.clipboard, atoms.utf8_string,
                        atoms.transfer_property, *time);
  const x11_deadline deadline = std::chrono::steady_clock::now() + x11_step_bound;
  while (x11_event event = connection.next_event(deadline)) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
    say("stalled");
    wait_until_display_gone(connection);
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view role = argc > 1 ? argv[1] : "";
  const auto connection = x11_connection::open();
  if (connection == nullptr) {
    std::cerr << "no display\n";
    return 1;
  }
  if (role == "manager") return manager(*connection);
  if (role == "silent-owner") return silent_owner(*connection);
  if (role == "refusing-owner") return refusing_owner(*connection);
  if (role == "owner") {
    say(std::to_string(connection->selection_owner(connection->atoms().clipboard)));
    return 0;
  }
  if (role == "multiple") return multiple(*connection);
  if (role == "stalled-reader") return stalled_reader(*connection);
  std::cerr
      << "usage: x11_test_peer manager|silent-owner|refusing-owner|owner|multiple|stalled-reader\n";
  return 2;
}
