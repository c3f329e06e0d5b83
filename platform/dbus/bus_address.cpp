#include "platform/dbus/bus_address.h"

namespace cliptidy {
namespace {

bool has_key(std::string_view pairs, std::string_view key) {
  while (!pairs.empty()) {
    const std::size_t end = pairs.find(',');
    if (pairs.substr(0, end).starts_with(key)) return true;
    if (end == std::string_view::npos) break;
    pairs.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

bool dials_only_unix_sockets(std::string_view address) {
  bool any = false;
  while (!address.empty()) {
    const std::size_t end = address.find(';');
    const std::string_view entry = address.substr(0, end);
    if (!entry.empty()) {
      constexpr std::string_view unix_transport = "unix:";
      if (!entry.starts_with(unix_transport)) return false;
      const std::string_view pairs = entry.substr(unix_transport.size());
      if (!has_key(pairs, "path=") && !has_key(pairs, "abstract=")) return false;
      any = true;
    }
    if (end == std::string_view::npos) break;
    address.remove_prefix(end + 1);
  }
  return any;
}

}  // namespace cliptidy
