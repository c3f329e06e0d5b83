#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/heap_warmer.h"
#include "platform/received_bytes.h"

namespace cliptidy {

// An offer object of the compositor's, as the selection logic knows it: an opaque name.
using offer_key = const void*;

// The mark password managers put beside a secret; clipboard histories leave out what carries it.
inline constexpr std::string_view password_hint_type = "x-kde-passwordManagerHint";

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
  // Counts selection events; a point in the selection's history.
  std::uint64_t changes() const { return changes_; }
  // True when another program has copied since the point changes: a selection of its own was
  // announced after it. A selection cleared (its owner went away) is no copy, nor is this
  // program's own.
  bool newer_copy_since(std::uint64_t changes) const { return other_copy_ > changes; }

  // This program has sent set_selection, followed by a roundtrip request.
  void claim_sent() { claim_changes_ = changes_; }
  // The answer to that roundtrip: the compositor answers requests in order, so the selection it
  // announced last, after the claim, is this program's own.
  void claim_confirmed();
  // True when the current selection is the one this program set.
  bool current_is_own() const { return current_ != nullptr && own_changes_ == changes_; }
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
  // The points at which another program's selection was announced, last and the one before.
  std::uint64_t other_copy_ = 0;
  std::uint64_t earlier_other_copy_ = 0;
  std::uint64_t claim_changes_ = 0;
  std::uint64_t own_changes_ = 0;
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
  // Whether the selection carries the password manager's mark, read beside the text.
  bool wants_hint() const { return wants_hint_; }
  // Bytes as they come through the pipes.
  void append(std::string_view bytes) { append_received(bytes_, bytes, 0, warmer_); }
  void append_hint(std::string_view bytes) { hint_.append(bytes); }
  // True when another program copied since the read started: the owner may have stopped writing
  // midway, so what came is not to be trusted. An owner that went away (the selection cleared)
  // leaves what it wrote up to closing its pipe.
  bool cut_short(const selection_state& state) const { return state.newer_copy_since(started_at_); }
  // The text received, as UTF-8; taken once, at the end.
  std::string take_text();
  // The mark's bytes as they came, if the selection carries it.
  std::optional<std::string> take_hint();

 private:
  std::string type_;
  bool wants_hint_;
  std::uint64_t started_at_;
  std::string bytes_;
  std::string hint_;
  heap_warmer warmer_;
};

}  // namespace cliptidy
