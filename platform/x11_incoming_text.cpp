#include "platform/x11_incoming_text.h"

#include <algorithm>
#include <cstring>

#include "platform/x11_text_encoding.h"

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
  const x11_atom preferred[] = {atoms.utf8_string, atoms.string, atoms.text};
  std::vector<x11_atom> chosen;
  for (const x11_atom target : preferred) {
    if (!offered || std::find(offered->begin(), offered->end(), target) != offered->end())
      chosen.push_back(target);
  }
  return chosen;
}

incoming_text::state incoming_text::take(const x11_property& property) {
  if (complete_) return state::complete;
  if (!started_) {
    started_ = true;
    if (property.type == atoms_.incr) {
      incremental_ = true;
      // The announcement holds a lower bound of the size; a wrong one only costs a reallocation.
      const auto hint = atoms_in(property);
      if (!hint.empty()) bytes_.reserve(std::min<std::size_t>(hint.front(), largest_reservation));
      return state::more_to_come;
    }
  }
  if (incremental_ && property.bytes.empty()) {
    complete_ = true;
    return state::complete;
  }
  if (type_ == x11_none) type_ = property.type;
  bytes_.append(property.bytes);  // grows geometrically: no quadratic copying
  if (incremental_) return state::more_to_come;
  complete_ = true;
  return state::complete;
}

std::string incoming_text::text() const {
  if (type_ == atoms_.string) return utf8_from_latin1(bytes_);
  if (type_ == atoms_.compound_text) return utf8_from_compound_text(bytes_);
  return bytes_;
}

}  // namespace cliptidy
