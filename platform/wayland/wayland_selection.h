#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cliptidy {

// An offer object of the compositor's, as the selection logic knows it: an opaque name.
using offer_key = const void*;

// What a data device has told about the regular selection, on plain data: the offers it
// introduced with their types, and which of them is the selection. The primary selection is not
// followed.
class selection_state {
 public:
  // data_offer: a new offer, whose types follow.
  void offer_introduced(offer_key offer);
  // The offer's offer event; ignored for an offer never introduced.
  void type_offered(offer_key offer, std::string type);
  // selection: the offer now on the clipboard, or null when it is empty. An offer never
  // introduced counts as none.
  void selection_changed(offer_key offer);

  // True once a selection event has come.
  bool announced() const { return announced_; }
  // The current selection; null when empty.
  offer_key current() const { return current_; }
  // Counts selection events: a read whose count changed before it ended may have been cut short.
  std::uint64_t changes() const { return changes_; }
  // The types the current selection offers, in the order announced.
  const std::vector<std::string>& current_types() const;

  // Offers no longer of use (introduced, but not the current selection); they are forgotten here
  // and are the caller's to destroy.
  std::vector<offer_key> take_stale();
  // Forgets an offer that is not the current selection (one of the primary selection, say). True
  // when it was known: it is then the caller's to destroy.
  bool forget(offer_key offer);
  // Forgets every offer, the current one too; they are the caller's to destroy.
  std::vector<offer_key> take_all();

 private:
  std::map<offer_key, std::vector<std::string>> offers_;
  offer_key current_ = nullptr;
  bool announced_ = false;
  std::uint64_t changes_ = 0;
};

// One read of the clipboard, on plain data: from the selection the device announced to the text.
class selection_read {
 public:
  enum class plan { empty, no_text, receive };

  // What to do with the clipboard as the device has announced it: no selection (or none
  // announced) is empty text; a selection with no text type is left alone.
  static plan plan_for(const selection_state& state);

  // Starts receiving the current selection of state in its best text type.
  explicit selection_read(const selection_state& state);

  const std::string& type() const { return type_; }
  // Bytes as they come through the pipe.
  void append(std::string_view bytes) { bytes_.append(bytes); }
  // True when the selection changed since the read started: the owner may have stopped writing
  // midway, so what came is not to be trusted.
  bool cut_short(const selection_state& state) const { return state.changes() != started_at_; }
  // The text received, as UTF-8; taken once, at the end.
  std::string take_text();

 private:
  std::string type_;
  std::uint64_t started_at_;
  std::string bytes_;
};

}  // namespace cliptidy
