#include "platform/wayland/wayland_selection_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/error.h"
#include "platform/posix/serving.h"
#include "platform/wayland/wayland_text_types.h"

namespace cliptidy {
namespace {

// The most one write hands a pipe, so that one reader never holds up the others for long.
constexpr std::size_t largest_write = std::size_t{1} << 20;
// How long serving rests after a turn refused for want of memory.
constexpr int refused_turn_pause_ms = 10;

}  // namespace

const data_source_listener wayland_selection_server::source_listener = {
    [](void* data, wl_proxy*, const char* mime_type, std::int32_t fd) {
      auto& server = *static_cast<wayland_selection_server*>(data);
      file_descriptor pipe(fd);
      // Thrown through the C library, an exception would be lost: a request that cannot even be
      // noted is dropped, which closes its pipe.
      answer_or_refuse([&] { server.requests_.push_back({mime_type, std::move(pipe)}); }, [] {});
    },
    [](void* data, wl_proxy*) { static_cast<wayland_selection_server*>(data)->cancelled_ = true; },
};

wayland_selection_server::~wayland_selection_server() {
  if (source_ == nullptr) return;
  if (connection_.left_to_child()) {
    wl_proxy_destroy(source_);
  } else {
    connection_.protocol().destroy_source(source_);
  }
}

void wayland_selection_server::prepare(std::string text, std::optional<std::string> hint) {
  const data_control_protocol& protocol = connection_.protocol();
  // A claim that was never sent leaves its source behind; a new claim starts afresh.
  if (source_ != nullptr) protocol.destroy_source(std::exchange(source_, nullptr));
  claimed_ = false;
  cancelled_ = false;
  utf8_ = std::make_shared<const std::string>(std::move(text));
  latin1_.reset();
  hint_ = hint ? std::make_shared<const std::string>(std::move(*hint)) : nullptr;
  source_ = protocol.create_data_source(connection_.manager());
  add_listener(source_, source_listener, this);
  for (const std::string_view type : text_types_to_offer())
    protocol.offer(source_, std::string(type).c_str());
  if (hint_ != nullptr) protocol.offer(source_, std::string(password_hint_type).c_str());
}

bool wayland_selection_server::take_ownership() {
  if (source_ == nullptr) return false;
  claimed_ = true;
  // The source's own offer comes back as the new selection; the program never reads it, as it
  // reads only before it writes.
  return connection_.claim_selection(source_) != wayland_connection::claim_outcome::unsent;
}

std::vector<int> wayland_selection_server::descriptors() const {
  std::vector<int> fds = {connection_.fd()};
  for (const request& waiting : requests_) fds.push_back(waiting.pipe.get());
  for (const transfer& running : transfers_) fds.push_back(running.pipe.get());
  return fds;
}

void wayland_selection_server::serve(wayland_deadline give_up_at) {
  bool goes_on = true;
  while (goes_on && (owns() || !requests_.empty() || !transfers_.empty())) {
    // Whatever a turn needs memory for (the descriptors polled, another program's offer, a
    // request noted) is refused with the turn when it runs out; a short pause then keeps a
    // process short of memory from spinning until memory is back.
    answer_or_refuse([&] { goes_on = serve_turn(give_up_at); },
                     [] { poll(nullptr, 0, refused_turn_pause_ms); });
  }
}

bool wayland_selection_server::serve_turn(wayland_deadline give_up_at) {
  start_requested_transfers();
  // The list keeps its memory from one turn to the next: a server that serves nobody allocates
  // nothing while it waits.
  std::vector<pollfd>& pipes = polled_;
  pipes.clear();
  pipes.reserve(transfers_.size());
  wayland_deadline deadline = owns() ? give_up_at : wayland_deadline::max();
  for (const transfer& running : transfers_) {
    pipes.push_back({running.pipe.get(), POLLOUT, 0});
    deadline = std::min(deadline, running.deadline);
  }
  if (!connection_.wait(pipes, deadline)) return false;
  const wayland_deadline now = std::chrono::steady_clock::now();
  auto ready = pipes.begin();
  for (auto it = transfers_.begin(); it != transfers_.end(); ++ready) {
    const bool goes_on =
        ready->revents != 0 ? write_some(*it) : it->deadline > now;  // stalled: given up
    it = goes_on ? std::next(it) : transfers_.erase(it);
  }
  if (cancelled_ && source_ != nullptr) {
    connection_.protocol().destroy_source(source_);
    source_ = nullptr;
  }
  if (owns() && now >= give_up_at) give_up();
  return true;
}

void wayland_selection_server::give_up() {
  connection_.protocol().destroy_source(std::exchange(source_, nullptr));
  // Sent at once: serving may end with this turn.
  connection_.flush();
}

void wayland_selection_server::start_requested_transfers() {
  std::vector<request> requests = std::move(requests_);
  requests_.clear();
  for (request& waiting : requests) {
    // A reader whose text cannot be made (memory for the Latin-1 text, say) goes without: its
    // pipe closes with nothing in it.
    answer_or_refuse(
        [&] {
          std::shared_ptr<const std::string> bytes = bytes_for(waiting.mime_type);
          // A type the source never offered is refused.
          if (bytes == nullptr) return;
          const int flags = fcntl(waiting.pipe.get(), F_GETFL);
          if (flags < 0 || fcntl(waiting.pipe.get(), F_SETFL, flags | O_NONBLOCK) < 0) return;
          // A pipe that holds a whole write takes the text in a few turns, not one per 64 KiB;
          // where the system allows less, the pipe stays as it is.
          fcntl(waiting.pipe.get(), F_SETPIPE_SZ, static_cast<int>(largest_write));
          transfers_.push_back(
              {std::move(waiting.pipe), std::move(bytes), 0, wayland_step_deadline()});
        },
        [] {});
  }
}

std::shared_ptr<const std::string> wayland_selection_server::bytes_for(std::string_view mime_type) {
  if (mime_type == password_hint_type) return hint_;
  if (!is_offered_text_type(mime_type)) return nullptr;
  if (!is_latin1_type(mime_type)) return utf8_;
  if (latin1_ == nullptr) latin1_ = std::make_shared<const std::string>(latin1_text(*utf8_));
  return latin1_;
}

bool wayland_selection_server::write_some(transfer& running) {
  const std::string& bytes = *running.bytes;
  const std::size_t size = std::min(bytes.size() - running.written, largest_write);
  if (size == 0) return false;
  const ssize_t written = ::write(running.pipe.get(), bytes.data() + running.written, size);
  if (written < 0) return errno == EAGAIN || errno == EINTR;
  running.written += static_cast<std::size_t>(written);
  running.deadline = wayland_step_deadline();
  return running.written < bytes.size();
}

}  // namespace cliptidy
