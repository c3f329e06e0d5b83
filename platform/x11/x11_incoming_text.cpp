#include "platform/x11/x11_incoming_text.h"

#include <algorithm>
#include <cstring>

#include "platform/received_bytes.h"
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

void incoming_text::append(std::string_view chunk) {
  append_received(bytes_, chunk, announced_size_, warmer_);
}

std::string incoming_text::take_text() {
  warmer_.finish_for_pass();
  if (type_ == atoms_.string) return utf8_from_latin1(bytes_);
  if (type_ == atoms_.compound_text) return utf8_from_compound_text(bytes_);
  return std::move(bytes_);
}

}  // namespace cliptidy
