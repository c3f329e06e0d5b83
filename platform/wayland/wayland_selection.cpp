#include "platform/wayland/wayland_selection.h"

#include <algorithm>
#include <utility>

#include "platform/wayland/wayland_text_types.h"

namespace cliptidy {

// A proxy freed by the caller may come back at the same address as a new offer.
void selection_state::offer_introduced(offer_key offer) {
  offers_.insert_or_assign(offer, std::vector<std::string>{});
}

void selection_state::type_offered(offer_key offer, std::string type) {
  if (const auto it = offers_.find(offer); it != offers_.end())
    it->second.push_back(std::move(type));
}

void selection_state::selection_changed(offer_key offer) {
  current_ = offers_.contains(offer) ? offer : nullptr;
  announced_ = true;
  ++changes_;
  earlier_other_copy_ = other_copy_;
  // Counted as another program's until the roundtrip after a claim says it is this one's.
  if (current_ != nullptr) other_copy_ = changes_;
}

void selection_state::claim_confirmed() {
  if (changes_ == claim_changes_ || current_ == nullptr) return;
  own_changes_ = changes_;
  if (other_copy_ == changes_) other_copy_ = earlier_other_copy_;
}

const std::vector<std::string>& selection_state::current_types() const {
  static const std::vector<std::string> none;
  const auto it = offers_.find(current_);
  return it == offers_.end() ? none : it->second;
}

std::vector<offer_key> selection_state::take_stale() {
  std::vector<offer_key> stale;
  for (auto it = offers_.begin(); it != offers_.end();) {
    if (it->first == current_) {
      ++it;
      continue;
    }
    stale.push_back(it->first);
    it = offers_.erase(it);
  }
  return stale;
}

bool selection_state::forget(offer_key offer) {
  return offer != current_ && offers_.erase(offer) == 1;
}

std::vector<offer_key> selection_state::take_all() {
  std::vector<offer_key> all;
  for (const auto& [offer, types] : offers_) all.push_back(offer);
  offers_.clear();
  current_ = nullptr;
  return all;
}

selection_read::plan selection_read::plan_for(const selection_state& state) {
  if (state.current() == nullptr) return plan::empty;
  return text_type_to_read(state.current_types()) ? plan::receive : plan::no_text;
}

selection_read::selection_read(const selection_state& state)
    : type_(text_type_to_read(state.current_types()).value_or("")),
      wants_hint_(std::ranges::find(state.current_types(), password_hint_type) !=
                  state.current_types().end()),
      started_at_(state.changes()) {}

std::string selection_read::take_text() {
  warmer_.finish_for_pass();
  return utf8_from_type(type_, std::move(bytes_));
}

std::optional<std::string> selection_read::take_hint() {
  if (!wants_hint_) return std::nullopt;
  return std::move(hint_);
}

}  // namespace cliptidy
