#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/heap_warmer.h"
#include "platform/x11/x11_atoms.h"

namespace cliptidy {

// One window property as the server returned it. Items of format 32 arrive as 32-bit values in
// the program's byte order.
struct x11_property {
  x11_atom type = x11_none;
  std::uint8_t format = 0;
  std::string_view bytes;
};

// The atoms a property of format 32 holds; none when it has another format.
std::vector<x11_atom> atoms_in(const x11_property& property);

// The text targets to ask an owner for, best first: the ones its TARGETS answer lists, or every
// text target when it did not answer TARGETS.
std::vector<x11_atom> text_targets_to_ask(const x11_atoms& atoms,
                                          std::optional<std::span<const x11_atom>> offered);

// The answer to one conversion, put together from the properties the owner writes: one property,
// or an INCR announcement followed by chunks that end with an empty one. Text comes in items of
// 8 bits, every chunk of the same type; an answer that breaks this, or is missing, is not text.
class incoming_text {
 public:
  enum class state { more_to_come, complete, not_text };

  explicit incoming_text(const x11_atoms& atoms) : atoms_(atoms) {}

  // Takes the next property read (and deleted) from the program's window. Once the answer is
  // complete or found not to be text, further properties change nothing.
  state take(const x11_property& property);
  // The text received as UTF-8, decoded by the type the owner gave its data. The bytes move into
  // it, so it is taken once, at the end.
  std::string take_text();
  // The bytes received as they came, and the type the owner gave them: for data that is kept
  // whole, not read as text.
  std::string take_bytes() {
    warmer_.finish();
    return std::move(bytes_);
  }
  x11_atom type() const { return type_; }

 private:
  void append(std::string_view chunk);

  const x11_atoms& atoms_;
  state state_ = state::more_to_come;
  bool started_ = false;
  bool incremental_ = false;
  std::size_t announced_size_ = 0;
  x11_atom type_ = x11_none;
  std::string bytes_;
  heap_warmer warmer_;
};

}  // namespace cliptidy
