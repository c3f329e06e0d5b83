// A second X11 program for the tests, in the roles xclip cannot take:
//   manager       a clipboard manager: owns CLIPBOARD_MANAGER, saves CLIPBOARD on SAVE_TARGETS (the
//                 text, and the password manager's mark when the list names it) and then serves
//                 it; prints "ready", then "saved" once it holds the text
//   silent-manager  owns CLIPBOARD_MANAGER and ignores every request; prints "ready"
//   silent-owner  owns CLIPBOARD and never answers; prints "ready <window>"
//   refusing-owner  owns CLIPBOARD and refuses every target; prints "ready <window>"
//   owner         prints the window that owns CLIPBOARD
//   holder        prints the window that owns CLIPBOARD and the process id of its client, or 0:
//                 the server hands a departed client's window ids to the next one, so the window
//                 alone cannot tell a new owner from the one before
//   multiple      asks the owner for UTF8_STRING, image/png and STRING in one MULTIPLE request
//                 and prints each target's answer, or "refused"
//   stalled-reader  asks for UTF8_STRING and never takes the answer; prints "stalled" once the
//                 owner has answered
//   stopping-owner  owns CLIPBOARD, offers UTF8_STRING and sends it with INCR, but stops after the
//                 first chunk; prints "ready <window>"
//   text-owner    owns CLIPBOARD with the text read from standard input and serves it, through
//                 INCR when large, from a child process that waits out a stopped server as
//                 cliptidy's background process does; prints "ready <window>"
//   property-owner  the same, but answers UTF8_STRING with one property however large
//   recopying-owner TEXT  the same as text-owner, but once it has sent its text it copies TEXT
//                 from the same window, as a program that copies twice does; prints "ready
//                 <window>", then "recopied"
//   flood WINDOW  changes a property of that window as fast as the server takes it, a stream of
//                 events for its owner that never pauses; prints "flooding"
//   typed-owner TYPE FORMAT  owns CLIPBOARD, offers UTF8_STRING and answers it with text in a
//                 property of that type and format, or with no property for format 0; prints
//                 "ready <window>"
//   compound-text-owner  owns CLIPBOARD as older toolkits do, offering only TEXT and COMPOUND_TEXT
//                 and answering both with the COMPOUND_TEXT read from standard input; prints
//                 "ready <window>"
//   mark-refusing-owner  owns CLIPBOARD, lists UTF8_STRING and x-kde-passwordManagerHint, answers
//                 the text and refuses the mark; prints "ready <window>"
//   late-claimer TEXT  owns CLIPBOARD with the text read from standard input, and notes a server
//                 time just after; on SIGUSR1 it claims CLIPBOARD again with that earlier time from
//                 a second window, to offer TEXT, as a toolkit claims with the time of the key
//                 press that asked for a copy. Prints "ready <window>", then "accepted" or
//                 "refused" as the server took that claim or not
// Each runs until the display goes away, except owner, holder and multiple, which end at once.
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/x11_bounds.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_incoming_text.h"
#include "platform/x11/x11_selection_reader.h"
#include "platform/x11/x11_selection_server.h"

namespace {

using namespace cliptidy;

bool own(x11_connection& connection, x11_atom selection) {
  const std::optional<x11_time> time = connection.server_time();
  if (!time) return false;
  xcb_set_selection_owner(connection.get(), connection.window(), selection, *time);
  return connection.selection_owner(selection) == connection.window();
}

void say(const std::string& line) { std::cout << line << std::endl; }

// Takes CLIPBOARD with a current server time, as a program copying now does.
bool take_ownership_now(x11_connection& connection, x11_selection_server& server, std::string text,
                        std::optional<x11_offered_mark> mark = std::nullopt) {
  const std::optional<x11_time> time = connection.server_time();
  return time && server.take_ownership(std::move(text), *time, std::move(mark));
}

// The targets a requestor listed in a property of its window: ATOMs.
std::vector<x11_atom> listed_targets(x11_connection& connection, x11_window window,
                                     x11_atom property) {
  const auto reply = connection.reply<xcb_get_property_reply_t>(xcb_get_property(
      connection.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4));
  if (reply == nullptr) return {};
  return atoms_in({reply->type,
                   reply->format,
                   {static_cast<const char*>(xcb_get_property_value(reply.get())),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))}});
}

void wait_until_display_gone(x11_connection& connection) {
  while (!connection.broken()) connection.next_event(x11_deadline::max());
}

void answer(x11_connection& connection, const xcb_selection_request_event_t& request,
            x11_atom property) {
  x11_notify_requestor(connection.get(), request, property);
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
      const std::vector<x11_atom> targets =
          listed_targets(connection, request.requestor, request.property);
      clipboard_read found = read_clipboard_text(connection);
      std::optional<x11_offered_mark> mark;
      if (found.mark &&
          std::find(targets.begin(), targets.end(), atoms.password_hint) != targets.end())
        mark = x11_offered_mark{atoms.password_hint, found.mark_type,
                                std::make_shared<const std::string>(std::move(*found.mark))};
      saved = found.outcome == read_outcome::text &&
              take_ownership_now(connection, server, std::move(found.text), std::move(mark));
    }
    answer(connection, request, saved ? request.property : x11_none);
    if (saved) say("saved");
  }
  return 0;
}

int silent_manager(x11_connection& connection) {
  if (!own(connection, connection.atoms().clipboard_manager)) return 1;
  say("ready");
  wait_until_display_gone(connection);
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

void write_property(x11_connection& connection, x11_window window, x11_atom property, x11_atom type,
                    std::uint8_t format, std::string_view bytes) {
  xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, window, property, type, format,
                      static_cast<std::uint32_t>(bytes.size() / (format / 8)), bytes.data());
}

// Owns CLIPBOARD and offers only UTF8_STRING: TARGETS is answered, a request for UTF8_STRING goes
// to answer_text, which writes the property (or not), and the requestor is told it is written.
// Other events go to on_event.
template <class AnswerText, class OnEvent>
int utf8_owner(x11_connection& connection, AnswerText answer_text, OnEvent on_event,
               bool lists_mark = false) {
  const x11_atoms& atoms = connection.atoms();
  if (!own(connection, atoms.clipboard)) return 1;
  say("ready " + std::to_string(connection.window()));
  while (x11_event event = connection.next_event(x11_deadline::max())) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST) {
      on_event(*event);
      continue;
    }
    const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(*event);
    x11_atom property = x11_none;
    if (request.target == atoms.targets) {
      const x11_atom targets[] = {atoms.targets, atoms.utf8_string, atoms.password_hint};
      xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, request.requestor,
                          request.property, atoms.atom, 32, lists_mark ? 3 : 2, targets);
      property = request.property;
    } else if (request.target == atoms.utf8_string) {
      answer_text(request);
      property = request.property;
    }
    answer(connection, request, property);
  }
  return 0;
}

constexpr std::string_view owned_text = "b\na\n";

int stopping_owner(x11_connection& connection) {
  const x11_atoms& atoms = connection.atoms();
  x11_window requestor = XCB_NONE;
  x11_atom property = XCB_NONE;
  bool chunk_sent = false;
  return utf8_owner(
      connection,
      [&](const xcb_selection_request_event_t& request) {
        requestor = request.requestor;
        property = request.property;
        chunk_sent = false;
        // The requestor's deletions of the property ask for the chunks.
        const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(connection.get(), requestor, XCB_CW_EVENT_MASK, mask);
        const std::uint32_t size[] = {1000};
        write_property(connection, requestor, property, atoms.incr, 32,
                       {reinterpret_cast<const char*>(size), sizeof size});
      },
      [&](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return;
        const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (change.window != requestor || change.atom != property ||
            change.state != XCB_PROPERTY_DELETE || chunk_sent)
          return;
        chunk_sent = true;
        write_property(connection, requestor, property, atoms.utf8_string, 8, owned_text);
        xcb_flush(connection.get());
      });
}

std::string standard_input() {
  std::string text;
  char block[1 << 16];
  while (const std::size_t got = std::fread(block, 1, sizeof block, stdin)) text.append(block, got);
  return text;
}

volatile std::sig_atomic_t serving_child = 0;

// Serves from a forked child, as cliptidy's background process does: the connection's stall
// alarm is not armed there, so a stopped server is waited for, not given up on in the middle of
// a chunk. This process stays until the child ends, and passes a request to stop on to it.
[[noreturn]] void serve_from_child(x11_connection& connection, x11_selection_server& server) {
  const pid_t child = fork();
  if (child == 0) {
    while (!connection.broken()) server.serve_next_event(x11_deadline::max());
    _exit(0);
  }
  if (child < 0) _exit(1);
  serving_child = child;
  std::signal(SIGTERM, [](int) { kill(serving_child, SIGTERM); });
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The connection is the child's: left without a word to the server.
  _exit(0);
}

int text_owner_of_input(x11_connection& connection) {
  x11_selection_server server(connection);
  if (!take_ownership_now(connection, server, standard_input())) return 1;
  say("ready " + std::to_string(connection.window()));
  serve_from_child(connection, server);
}

volatile std::sig_atomic_t claim_asked = 0;

int late_claimer(x11_connection& connection, std::string_view second_text) {
  x11_selection_server server(connection);
  if (!take_ownership_now(connection, server, standard_input())) return 1;
  const std::optional<x11_time> early = connection.server_time();
  const auto second = x11_connection::open();
  if (!early || second == nullptr) return 1;
  x11_selection_server second_server(*second);
  std::signal(SIGUSR1, [](int) { claim_asked = 1; });
  say("ready " + std::to_string(connection.window()));
  bool claimed = false;
  while (!connection.broken() && !second->broken()) {
    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    server.serve_next_event(soon);
    second_server.serve_next_event(soon);
    if (claim_asked == 0 || claimed) continue;
    claimed = true;
    say(second_server.take_ownership(std::string(second_text), *early) ? "accepted" : "refused");
  }
  return 0;
}

int recopying_owner(x11_connection& connection, std::string_view second_text) {
  const x11_atoms& atoms = connection.atoms();
  x11_selection_server server(connection);
  if (!take_ownership_now(connection, server, standard_input())) return 1;
  say("ready " + std::to_string(connection.window()));
  bool asked = false, recopied = false;
  while (!connection.broken() && !recopied) {
    const x11_event event = server.serve_next_event(x11_deadline::max());
    if (event != nullptr && (event->response_type & 0x7F) == XCB_SELECTION_REQUEST)
      asked |= reinterpret_cast<const xcb_selection_request_event_t&>(*event).target ==
               atoms.utf8_string;
    // Right after the text has gone out whole, while the reader goes on to tidy it.
    if (!asked || server.transferring()) continue;
    recopied = take_ownership_now(connection, server, std::string(second_text));
    if (recopied) say("recopied");
  }
  while (!connection.broken()) server.serve_next_event(x11_deadline::max());
  return 0;
}

int property_owner(x11_connection& connection) {
  const std::string text = standard_input();
  // Appends as large as the server takes: the server copies the property on each append, and in
  // 1 MiB appends a 64 MB answer would take it longer than the reader waits for a step.
  const std::size_t piece = std::size_t{xcb_get_maximum_request_length(connection.get())} * 4 - 32;
  return utf8_owner(
      connection,
      [&](const xcb_selection_request_event_t& request) {
        // One property however large, built by appending to it: no INCR.
        write_property(connection, request.requestor, request.property,
                       connection.atoms().utf8_string, 8, {});
        for (std::size_t at = 0; at < text.size(); at += piece) {
          const std::string_view part = std::string_view(text).substr(at, piece);
          xcb_change_property(connection.get(), XCB_PROP_MODE_APPEND, request.requestor,
                              request.property, connection.atoms().utf8_string, 8,
                              static_cast<std::uint32_t>(part.size()), part.data());
        }
      },
      [](const xcb_generic_event_t&) {});
}

int typed_owner(x11_connection& connection, std::string_view type, std::uint8_t format) {
  const x11_atom type_atom = intern(connection, type);
  return utf8_owner(
      connection,
      [&](const xcb_selection_request_event_t& request) {
        if (format != 0)
          write_property(connection, request.requestor, request.property, type_atom, format,
                         owned_text);
      },
      [](const xcb_generic_event_t&) {});
}

int mark_refusing_owner(x11_connection& connection) {
  return utf8_owner(
      connection,
      [&](const xcb_selection_request_event_t& request) {
        write_property(connection, request.requestor, request.property,
                       connection.atoms().utf8_string, 8, owned_text);
      },
      [](const xcb_generic_event_t&) {}, true);
}

int compound_text_owner(x11_connection& connection) {
  const std::string text = standard_input();
  const x11_atoms& atoms = connection.atoms();
  if (!own(connection, atoms.clipboard)) return 1;
  say("ready " + std::to_string(connection.window()));
  while (x11_event event = connection.next_event(x11_deadline::max())) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST) continue;
    const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(*event);
    x11_atom property = x11_none;
    if (request.target == atoms.targets) {
      const x11_atom targets[] = {atoms.targets, atoms.text, atoms.compound_text};
      xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, request.requestor,
                          request.property, atoms.atom, 32, std::size(targets), targets);
      property = request.property;
    } else if (request.target == atoms.text || request.target == atoms.compound_text) {
      write_property(connection, request.requestor, request.property, atoms.compound_text, 8, text);
      property = request.property;
    }
    answer(connection, request, property);
  }
  return 0;
}

int flood(x11_connection& connection, x11_window window) {
  const xcb_atom_t property = intern(connection, "CLIPTIDY_TEST_FLOOD");
  say("flooding");
  // As fast as the server takes them, so that events for the window's owner never stop coming.
  for (std::uint32_t count = 0; !connection.broken(); ++count) {
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_INTEGER,
                        32, 1, &count);
    // Errors, once the window is gone, are drained as they come.
    while (connection.next_event(std::chrono::steady_clock::now()) != nullptr) {
    }
  }
  return 0;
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
  const x11_deadline deadline = x11_step_deadline();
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
  const x11_deadline deadline = x11_step_deadline();
  while (x11_event event = connection.next_event(deadline)) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
    say("stalled");
    wait_until_display_gone(connection);
    return 0;
  }
  return 1;
}

int holder(x11_connection& connection) {
  const xcb_window_t owner = connection.selection_owner(connection.atoms().clipboard).value_or(0);
  if (owner == XCB_NONE) {
    say("0");
    return 0;
  }
  // Asked for the process id alone, the answer's one value is that id.
  const xcb_res_client_id_spec_t asked{owner, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  const auto reply = connection.reply<xcb_res_query_client_ids_reply_t>(
      xcb_res_query_client_ids(connection.get(), 1, &asked));
  if (reply == nullptr || reply->num_ids < 1) return 1;
  const xcb_res_client_id_value_t* value = xcb_res_query_client_ids_ids_iterator(reply.get()).data;
  if (xcb_res_client_id_value_value_length(value) < 1) return 1;
  say(std::to_string(owner) + " " + std::to_string(*xcb_res_client_id_value_value(value)));
  return 0;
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
  if (role == "silent-manager") return silent_manager(*connection);
  if (role == "silent-owner") return silent_owner(*connection);
  if (role == "refusing-owner") return refusing_owner(*connection);
  if (role == "owner") {
    say(std::to_string(connection->selection_owner(connection->atoms().clipboard).value_or(0)));
    return 0;
  }
  if (role == "holder") return holder(*connection);
  if (role == "multiple") return multiple(*connection);
  if (role == "stalled-reader") return stalled_reader(*connection);
  if (role == "stopping-owner") return stopping_owner(*connection);
  if (role == "text-owner") return text_owner_of_input(*connection);
  if (role == "property-owner") return property_owner(*connection);
  if (role == "recopying-owner" && argc == 3) return recopying_owner(*connection, argv[2]);
  if (role == "flood" && argc == 3)
    return flood(*connection, static_cast<x11_window>(std::strtoul(argv[2], nullptr, 10)));
  if (role == "typed-owner" && argc == 4)
    return typed_owner(*connection, argv[2], static_cast<std::uint8_t>(std::atoi(argv[3])));
  if (role == "compound-text-owner") return compound_text_owner(*connection);
  if (role == "mark-refusing-owner") return mark_refusing_owner(*connection);
  if (role == "late-claimer" && argc == 3) return late_claimer(*connection, argv[2]);
  std::cerr
      << "usage: x11_test_peer manager|silent-manager|silent-owner|refusing-owner|owner|"
         "multiple|stalled-reader|stopping-owner|text-owner|property-owner|flood WINDOW|"
         "typed-owner TYPE FORMAT|compound-text-owner|mark-refusing-owner|late-claimer TEXT\n";
  return 2;
}
