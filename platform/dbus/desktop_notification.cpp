#include "platform/dbus/desktop_notification.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/messages.h"
#include "platform/dbus/bus_address.h"
#include "platform/dbus/notification_text.h"
#include "platform/dbus/sd_bus_library.h"

namespace cliptidy {
namespace {

using clock = std::chrono::steady_clock;

// How long a failing run waits for the notification service, every step together.
constexpr auto notification_bound = std::chrono::seconds(2);

constexpr char service[] = "org.freedesktop.Notifications";
constexpr char service_path[] = "/org/freedesktop/Notifications";
// From the icon theme, as every notification server looks names up.
constexpr char error_icon[] = "dialog-error";
constexpr std::uint8_t critical_urgency = 2;
constexpr std::int32_t never_expires = 0;

struct message_release {
  const sd_bus_library* library;
  void operator()(sd_bus_message* message) const { library->message_unref(message); }
};
using message_handle = std::unique_ptr<sd_bus_message, message_release>;

struct bus_release {
  const sd_bus_library* library;
  void operator()(sd_bus* bus) const {
    library->close(bus);
    library->unref(bus);
  }
};

struct slot_release {
  const sd_bus_library* library;
  void operator()(sd_bus_slot* slot) const { library->slot_unref(slot); }
};

struct pending_reply {
  const sd_bus_library* library;
  sd_bus_message* reply = nullptr;
  bool answered = false;
};

int take_reply(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto& pending = *static_cast<pending_reply*>(userdata);
  pending.answered = true;
  if (pending.library->is_method_error(message, nullptr) == 0)
    pending.reply = pending.library->message_ref(message);
  return 0;
}

// Calls on the notification service, all before one deadline. sd-bus connects, authenticates and
// calls without blocking, so every wait, the connection's too, ends at the deadline.
class notification_service {
 public:
  notification_service(const sd_bus_library& library, sd_bus* bus, clock::time_point deadline)
      : library_(library), bus_(bus), deadline_(deadline) {}

  message_handle request(const char* method) const {
    sd_bus_message* message = nullptr;
    library_.new_method_call(bus_, &message, service, service_path, service, method);
    return message_handle(message, message_release{&library_});
  }

  // The reply, or null for an error, a timeout or a lost connection.
  message_handle call(const message_handle& request) const {
    pending_reply pending{&library_};
    sd_bus_slot* slot = nullptr;
    if (request == nullptr || microseconds_left() == 0 ||
        library_.call_async(bus_, &slot, request.get(), take_reply, &pending, microseconds_left()) <
            0)
      return message_handle(nullptr, message_release{&library_});
    // Given up on, the call is cancelled with its slot: no late reply reaches pending.
    const std::unique_ptr<sd_bus_slot, slot_release> call_slot(slot, slot_release{&library_});
    while (!pending.answered) {
      const int worked = library_.process(bus_, nullptr);
      if (worked < 0) break;
      if (worked > 0) continue;
      const std::uint64_t left = microseconds_left();
      if (left == 0 || library_.wait(bus_, left) < 0) break;
    }
    return message_handle(pending.reply, message_release{&library_});
  }

 private:
  std::uint64_t microseconds_left() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - clock::now()).count();
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
  }

  const sd_bus_library& library_;
  sd_bus* bus_;
  clock::time_point deadline_;
};

bool announces(const sd_bus_library& library, sd_bus_message* capabilities, const char* wanted) {
  if (library.enter_container(capabilities, 'a', "s") <= 0) return false;
  const char* capability = nullptr;
  while (library.read_basic(capabilities, 's', &capability) > 0)
    if (std::strcmp(capability, wanted) == 0) return true;
  return false;
}

}  // namespace

void show_desktop_notification(std::string_view caption, std::string_view text) {
  const clock::time_point deadline = clock::now() + notification_bound;
  // A session bus elsewhere than on a Unix socket cannot be dialled within the bound.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address != nullptr && !dials_only_unix_sockets(address))
    return;
  const std::unique_ptr<sd_bus_library> library = sd_bus_library::load();
  if (library == nullptr) return;
  sd_bus* opened = nullptr;
  // The session bus of DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; sd-bus never starts
  // one of its own.
  if (library->open_user(&opened) < 0) return;
  const std::unique_ptr<sd_bus, bus_release> bus(opened, bus_release{library.get()});
  const notification_service notifications(*library, bus.get(), deadline);

  // No answer here means no service: nothing more to wait for.
  const message_handle capabilities = notifications.call(notifications.request("GetCapabilities"));
  if (capabilities == nullptr) return;
  const std::string summary(caption);
  const std::string body =
      notification_body(text, announces(*library, capabilities.get(), "body-markup"));
  const message_handle notify = notifications.request("Notify");
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout.
  if (notify == nullptr ||
      library->append(notify.get(), "susssasa{sv}i", messages::notification_app_name,
                      std::uint32_t{0}, error_icon, summary.c_str(), body.c_str(), 0u, 1u,
                      "urgency", "y", critical_urgency, never_expires) < 0)
    return;
  notifications.call(notify);
}

}  // namespace cliptidy
