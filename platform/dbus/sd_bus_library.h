#pragma once

#include <cstdint>
#include <memory>

// sd-bus's own types, used only through pointers.
struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;
struct sd_bus_error;

namespace cliptidy {

// The functions of sd-bus (libsystemd) a desktop notification needs, with the signatures its
// manual pages give. The library is opened at run time, when a report is to be shown, so a
// successful run never maps it and the program needs no development files to build.
class sd_bus_library {
 public:
  using message_handler = int (*)(sd_bus_message* message, void* userdata, sd_bus_error* error);

  // The library with every function found, or null when it or one of them is missing.
  static std::unique_ptr<sd_bus_library> load();
  ~sd_bus_library();
  sd_bus_library(const sd_bus_library&) = delete;
  sd_bus_library& operator=(const sd_bus_library&) = delete;

  int (*open_user)(sd_bus** bus) = nullptr;
  void (*close)(sd_bus* bus) = nullptr;
  sd_bus* (*unref)(sd_bus* bus) = nullptr;
  int (*new_method_call)(sd_bus* bus, sd_bus_message** message, const char* destination,
                         const char* path, const char* interface, const char* member) = nullptr;
  int (*append)(sd_bus_message* message, const char* types, ...) = nullptr;
  int (*call_async)(sd_bus* bus, sd_bus_slot** slot, sd_bus_message* message,
                    message_handler callback, void* userdata, std::uint64_t usec) = nullptr;
  sd_bus_slot* (*slot_unref)(sd_bus_slot* slot) = nullptr;
  int (*process)(sd_bus* bus, sd_bus_message** message) = nullptr;
  int (*wait)(sd_bus* bus, std::uint64_t timeout_usec) = nullptr;
  sd_bus_message* (*message_ref)(sd_bus_message* message) = nullptr;
  sd_bus_message* (*message_unref)(sd_bus_message* message) = nullptr;
  int (*is_method_error)(sd_bus_message* message, const char* name) = nullptr;
  int (*enter_container)(sd_bus_message* message, char type, const char* contents) = nullptr;
  int (*read_basic)(sd_bus_message* message, char type, void* value) = nullptr;

 private:
  explicit sd_bus_library(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace cliptidy
