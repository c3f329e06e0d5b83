#pragma once

#include <memory>

#include "platform/clipboard_system.h"

namespace cliptidy {

// A connection to the compositor and the clipboard through its data control.
class wayland_session {
 public:
  virtual ~wayland_session() = default;
  virtual clipboard_system& clipboard() = 0;
  // Ends a successful run: the text written stays available after the process has gone.
  virtual void keep_after_exit() = 0;
};

// What libcliptidy-wayland.so gives the program: the Wayland clipboard, everything that uses
// libwayland-client. The program opens it only where WAYLAND_DISPLAY is set, so that a run on X11
// does not load libwayland-client and libffi: with them loaded, a small run on X11 took about a
// millisecond longer (a tenth of `xclip -o`), in loading them and in the fork and the exit.
// The plug-in is built and installed with the program; version tells a stale one apart.
struct wayland_plugin {
  static constexpr int current_version = 1;
  int version;
  // The compositor WAYLAND_DISPLAY names and the clipboard through it; null when there is none, it
  // has no seat or no data control, or it does not answer in time.
  std::unique_ptr<wayland_session> (*open)();
};

// The plug-in's file name, and the name of its one exported symbol: the wayland_plugin.
inline constexpr char wayland_plugin_file[] = "libcliptidy-wayland.so";
inline constexpr char wayland_plugin_symbol[] = "cliptidy_wayland_plugin";

// Opens the plug-in beside the program and a session through it: null where either fails.
std::unique_ptr<wayland_session> open_wayland_session();

}  // namespace cliptidy
