#include "platform/dbus/bus_address.h"

#include <gtest/gtest.h>

namespace cliptidy {
namespace {

TEST(dials_only_unix_sockets, takes_unix_paths_and_abstract_sockets_alone) {
  const struct {
    const char* address;
    bool dialled;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", true},
      {"unix:abstract=/tmp/dbus-X,guid=0123456789abcdef", true},
      {"unix:guid=0123,path=/tmp/bus", true},
      {"unix:path=/tmp/a;unix:abstract=b", true},
      {"unix:path=/tmp/a;", true},
      // A program the bus library would start, and wait for when it closes the bus.
      {"unixexec:path=/usr/bin/sleep,argv1=60", false},
      {"unix:path=/tmp/a;unixexec:path=/bin/sh", false},
      {"tcp:host=localhost,port=1234", false},
      // Addresses only a bus daemon listens on, or that name no socket.
      {"unix:tmpdir=/tmp", false},
      {"unix:runtime=yes", false},
      {"unix:", false},
      {"", false},
      {";", false},
  };
  for (const auto& each : cases)
    EXPECT_EQ(dials_only_unix_sockets(each.address), each.dialled) << each.address;
}

}  // namespace
}  // namespace cliptidy
