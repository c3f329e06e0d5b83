#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace cliptidy {

// The program's error: a type name, a message, and the code address where it was raised. A
// standard exception too, so that one handler catches it with the library's own.
class Exception : public std::exception {
 public:
  Exception(std::string message, const void* address)
      : message_(std::move(message)), address_(address) {}
  virtual const char* type_name() const { return "Exception"; }
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const void* address() const { return address_; }

 private:
  std::string message_;
  const void* address_;
};

class EOutOfMemory final : public Exception {
 public:
  using Exception::Exception;
  const char* type_name() const override { return "EOutOfMemory"; }
};

// Raise from the caller's code address, which the failure report shows.
[[noreturn]] void raise_exception(std::string_view message);
[[noreturn]] void raise_out_of_memory();
// The code address the caller returns to: a point inside the calling function.
const void* caller_address();

}  // namespace cliptidy
