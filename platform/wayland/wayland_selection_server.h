#pragma once

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/file_descriptor.h"
#include "platform/wayland/wayland_connection.h"

namespace cliptidy {

// The program's text as the clipboard's selection: a data source that offers it under every text
// type, and the password manager's mark beside it when the text read carried one, and writes them
// into each pipe a reader hands over, without blocking on any of them.
class wayland_selection_server {
 public:
  explicit wayland_selection_server(wayland_connection& connection) : connection_(connection) {}
  ~wayland_selection_server();
  wayland_selection_server(const wayland_selection_server&) = delete;
  wayland_selection_server& operator=(const wayland_selection_server&) = delete;

  // Makes a data source that offers text (UTF-8, LF line ends), with the mark's bytes when there
  // is one; its requests go with the next ones sent. A source made before and never claimed goes.
  void prepare(std::string text, std::optional<std::string> hint);
  // Makes the source prepared the selection, and waits (bounded) until the compositor has taken
  // the request. False when the request could not be sent: once sent, a compositor that answers
  // late still makes this the selection, and the text is served as after any write.
  bool take_ownership();
  // True from taking the selection until the compositor cancels the source, or it is given up.
  bool owns() const { return source_ != nullptr && claimed_ && !cancelled_; }
  // Whether the text offered has the password manager's mark beside it.
  bool offers_mark() const { return hint_ != nullptr; }

  // The descriptors serving needs: the compositor's socket and the readers' pipes.
  std::vector<int> descriptors() const;
  // Serves readers until the source is cancelled (then finishes the transfers under way) or the
  // compositor goes away; at give_up_at, if the source is still the selection, takes the text off
  // the clipboard. A turn that fails (memory, say) refuses what it was doing and serving goes on.
  void serve(wayland_deadline give_up_at);

 private:
  // One reader's pipe and what is left to write into it.
  struct transfer {
    file_descriptor pipe;
    std::shared_ptr<const std::string> bytes;
    std::size_t written = 0;
    wayland_deadline deadline;
  };

  // A reader's request as the compositor sent it: started outside the dispatch, where the text
  // can be encoded for it.
  struct request {
    std::string mime_type;
    file_descriptor pipe;
  };

  // One turn of serving: starts the transfers asked for, waits, writes. False once serving ends.
  bool serve_turn(wayland_deadline give_up_at);
  // Destroys the source, which empties the selection if it is still the selection: a selection
  // another program set since is left as it is, as the compositor has already let the source go.
  void give_up();
  void start_requested_transfers();
  std::shared_ptr<const std::string> bytes_for(std::string_view mime_type);
  // Writes what the pipe takes now; false once the transfer is over (done, or the reader gone).
  bool write_some(transfer& running);

  static const data_source_listener source_listener;

  wayland_connection& connection_;
  wl_proxy* source_ = nullptr;
  // Whether set_selection was sent for source_.
  bool claimed_ = false;
  bool cancelled_ = false;
  std::shared_ptr<const std::string> utf8_;
  std::shared_ptr<const std::string> latin1_;
  std::shared_ptr<const std::string> hint_;
  std::vector<request> requests_;
  std::list<transfer> transfers_;
  // The transfers' pipes as a turn polls them.
  std::vector<pollfd> polled_;
};

}  // namespace cliptidy
