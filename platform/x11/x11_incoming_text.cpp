#include "platform/x11/x11_incoming_text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/x11/x11_text_encoding.h"

namespace cliptidy {

std::vector<x11_atom> atoms_in(const x11_property& property) {
  std::vector<x11_atom> atoms;
  if (property.format != 32) return atoms;
  atoms.resize(property.bytes.size() / sizeof(x11_atom));
  if (!atoms.empty())
    std::memcpy(atoms.data(), property.bytes.data(), atoms.size() * sizeof(x11_atom));
  return atoms;
}

std::vector<x11_atom> text_targets_to_ask(const x11_atoms& atoms,
                                          std::optional<std::span<const x11_atom>> offered) {
  // Some owners list their UTF-8 text under its MIME type only.
  const x11_atom preferred[] = {atoms.utf8_string, atoms.text_plain_utf8, atoms.string, atoms.text};
  std::vector<x11_atom> chosen;
  for (const x11_atom target : preferred) {
    if (!offered || std::find(offered->begin(), offered->end(), target) != offered->end())
      chosen.push_back(target);
  }
  return chosen;
}

incoming_text::state incoming_text::take(const x11_property& property) {
  if (state_ != state::more_to_come) return state_;
  if (!started_) {
    started_ = true;
    if (property.type == atoms_.incr) {
      incremental_ = true;
      // The announcement holds a lower bound of the size, which an owner may make up.
      const auto hint = atoms_in(property);
      if (!hint.empty()) announced_size_ = hint.front();
      return state_;
    }
  }
  // A property of type None is one the owner never wrote, though it said it had.
  if (property.type == x11_none) return state_ = state::not_text;
  if (incremental_ && property.bytes.empty()) return state_ = state::complete;
  if (!property.bytes.empty()) {
    if (property.format != 8 || (type_ != x11_none && property.type != type_))
      return state_ = state::not_text;
    type_ = property.type;
  }
  append(property.bytes);
  if (!incremental_) state_ = state::complete;
  return state_;
}

// Room that is reserved but not yet written costs nothing, while each doubling copies what came so
// far into memory the system must hand out afresh: on a text of many chunks that cost more than
// receiving it. An answer in chunks starts with room for its announced size, or this much when
// it announced none or more, where the system grants it.
constexpr std::size_t chunked_answer_room = std::size_t{64} << 20;

void incoming_text::append(std::string_view chunk) {
  const std::size_t needed = bytes_.size() + chunk.size();
  if (needed > bytes_.capacity()) {
    // Doubling keeps the copying linear and the memory within twice the bytes received; an
    // announced size that holds them ends the growth there, with no room to spare.
    std::size_t grown = std::max(needed, 2 * bytes_.capacity());
    std::size_t ahead = chunked_answer_room;
    if (announced_size_ >= needed) {
      grown = std::min(grown, announced_size_);
      ahead = std::min(ahead, announced_size_);
    }
    if (incremental_ && grown < ahead) {
      // A limit on the address space may refuse the room ahead: growth then doubles as above.
      try {
        bytes_.reserve(ahead);
      } catch (const std::bad_alloc&) {
      } catch (const std::length_error&) {
      }
    }
    if (needed > bytes_.capacity()) bytes_.reserve(grown);
  }
  bytes_.append(chunk);
}

std::string incoming_text::take_text() {
  if (type_ == atoms_.string) return utf8_from_latin1(bytes_);
  if (type_ == atoms_.compound_text) return utf8_from_compound_text(bytes_);
  return std::move(bytes_);
}

}  // namespace cliptidy
