#include "platform/x11/x11_selection_request.h"

#include <cstring>

#include "platform/x11/x11_text_encoding.h"

namespace cliptidy {
namespace {

std::shared_ptr<const std::string> items_of_32_bits(std::span<const std::uint32_t> items) {
  std::string bytes(items.size_bytes(), '\0');
  if (!items.empty()) std::memcpy(bytes.data(), items.data(), items.size_bytes());
  return std::make_shared<const std::string>(std::move(bytes));
}

x11_answer answer_of_32_bits(x11_atom type, std::span<const std::uint32_t> items) {
  return {type, 32, items_of_32_bits(items)};
}

// A request made with a time before the program took CLIPBOARD is for an earlier owner. Server
// times wrap around, so the difference decides.
bool made_before(x11_time request, x11_time owned_since) {
  return request != x11_current_time && static_cast<std::int32_t>(request - owned_since) < 0;
}

}  // namespace

x11_offered_text::x11_offered_text(std::string text, x11_time owned_since,
                                   std::optional<x11_offered_mark> offered_mark)
    : utf8(std::make_shared<const std::string>(std::move(text))),
      since(owned_since),
      mark(std::move(offered_mark)) {}

std::shared_ptr<const std::string> x11_offered_text::latin1() const {
  if (latin1_ == nullptr) latin1_ = std::make_shared<const std::string>(latin1_from_utf8(*utf8));
  return latin1_;
}

std::unique_ptr<x11_answer> answer_target(x11_atom target, const x11_offered_text& offered,
                                          const x11_atoms& atoms) {
  if (target == atoms.targets) {
    std::vector<x11_atom> targets = {atoms.targets,      atoms.multiple,    atoms.timestamp,
                                     atoms.save_targets, atoms.utf8_string, atoms.text_plain_utf8,
                                     atoms.string,       atoms.text};
    if (offered.mark) targets.push_back(offered.mark->target);
    return std::make_unique<x11_answer>(answer_of_32_bits(atoms.atom, targets));
  }
  if (offered.mark && target == offered.mark->target)
    return std::make_unique<x11_answer>(x11_answer{offered.mark->type, 8, offered.mark->bytes});
  if (target == atoms.timestamp) {
    const std::uint32_t time[] = {offered.since};
    return std::make_unique<x11_answer>(answer_of_32_bits(atoms.integer, time));
  }
  // A side-effect target: a clipboard manager may ask it; the answer carries nothing.
  if (target == atoms.save_targets)
    return std::make_unique<x11_answer>(answer_of_32_bits(atoms.null, {}));
  if (target == atoms.utf8_string || target == atoms.text_plain_utf8)
    return std::make_unique<x11_answer>(x11_answer{target, 8, offered.utf8});
  if (target == atoms.string || target == atoms.text)
    return std::make_unique<x11_answer>(x11_answer{atoms.string, 8, offered.latin1()});
  return nullptr;
}

x11_reply reply_to(const x11_selection_request& request, const x11_offered_text* offered,
                   std::span<const x11_atom> multiple_pairs, const x11_atoms& atoms) {
  x11_reply reply;
  if (offered == nullptr || request.selection != atoms.clipboard ||
      made_before(request.time, offered->since))
    return reply;

  if (request.target != atoms.multiple) {
    // A requestor that names no property predates the conventions: the target names it.
    const x11_atom property = request.property == x11_none ? request.target : request.property;
    auto answer = answer_target(request.target, *offered, atoms);
    if (answer == nullptr) return reply;
    reply.writes.push_back({property, std::move(*answer)});
    reply.notify_property = property;
    return reply;
  }

  if (request.property == x11_none) return reply;
  // Each pair is a target and the property to convert it to; a pair that cannot be converted gets
  // None as its property, and the pairs go back to the requestor.
  std::vector<std::uint32_t> pairs(multiple_pairs.begin(),
                                   multiple_pairs.begin() + (multiple_pairs.size() / 2) * 2);
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    const x11_atom target = pairs[i];
    auto answer = target == atoms.multiple || pairs[i + 1] == x11_none
                      ? nullptr
                      : answer_target(target, *offered, atoms);
    if (answer == nullptr) {
      pairs[i + 1] = x11_none;
      continue;
    }
    reply.writes.push_back({pairs[i + 1], std::move(*answer)});
  }
  reply.writes.push_back({request.property, answer_of_32_bits(atoms.atom_pair, pairs)});
  reply.notify_property = request.property;
  return reply;
}

}  // namespace cliptidy
