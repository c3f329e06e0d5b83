#pragma once

#include <string_view>

namespace cliptidy {

// Whether a D-Bus address (DBUS_SESSION_BUS_ADDRESS: entries separated by ";", each a transport,
// ":" and key=value pairs) names only Unix sockets a client can dial: unix: with path= or
// abstract=. The report is shown within a bound, and only such a socket is dialled without
// waiting: unixexec: starts a program, which sd-bus waits for when it closes the bus, and tcp:
// resolves host names with no bound at all.
bool dials_only_unix_sockets(std::string_view address);

}  // namespace cliptidy
