#include "platform/wayland/wayland_plugin.h"

#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_connection.h"

namespace cliptidy {
namespace {

class compositor_session final : public wayland_session {
 public:
  explicit compositor_session(std::unique_ptr<wayland_connection> connection)
      : connection_(std::move(connection)), clipboard_(*connection_) {}

  clipboard_system& clipboard() override { return clipboard_; }
  void keep_after_exit() override { clipboard_.keep_after_exit(); }

 private:
  std::unique_ptr<wayland_connection> connection_;
  wayland_clipboard clipboard_;
};

std::unique_ptr<wayland_session> open_session() {
  std::unique_ptr<wayland_connection> connection = wayland_connection::open();
  if (connection == nullptr) return nullptr;
  return std::make_unique<compositor_session>(std::move(connection));
}

}  // namespace
}  // namespace cliptidy

extern "C" [[gnu::visibility("default")]] const cliptidy::wayland_plugin cliptidy_wayland_plugin{
    cliptidy::wayland_plugin::current_version, cliptidy::open_session};
