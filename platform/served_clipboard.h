#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_text_format.h"
#include "platform/clipboard_system.h"
#include "platform/lf_text_format.h"

namespace cliptidy {

// A clipboard that is a selection some program serves, as on X11 and Wayland: a read fetches the
// owner's text whole, and setting the text makes this program the owner, which then serves it.
// Blocks are plain memory held here; a backend supplies the fetch and the taking of ownership.
class served_clipboard : public clipboard_system {
 public:
  // The text as read: UTF-8, which ends at a NUL if it holds one. No NUL is added: appending one
  // to a text read to its exact size would copy it all into a buffer twice as large.
  static constexpr format_id utf8_text = 1;
  // The text as written: UTF-8 with LF line ends, followed by NUL.
  static constexpr format_id lf_text = 2;
  // The mark password managers put beside a secret, x-kde-passwordManagerHint: clipboard histories
  // leave out what carries it. Its bytes (usually "secret") are kept as they are.
  static constexpr format_id password_hint = 3;

  const readable_text_format& read_format() const final { return read_format_; }
  std::span<const text_format* const> write_formats() const final { return write_formats_; }
  std::span<const format_id> mark_formats() const final { return mark_formats_; }
  void close() final;
  handle get(format_id format) final;
  // The text is only ever fetched whole: what is listed is what get gives.
  bool available(format_id format) final { return get(format) != nullptr; }
  bool holds_data() final { return holds_data_; }
  bool prepare(format_id format, handle block) final;
  bool set(format_id format, handle block) final;
  handle allocate(std::size_t size) final;
  std::byte* lock(handle block) final;
  // Blocks are plain memory, never moved: nothing to do.
  void unlock(handle) final {}
  void free(handle block) final;
  std::size_t size(handle block) final;
  std::optional<std::string> take(handle block) final;

 protected:
  // What a read found, for open to record: whether the clipboard held anything, its text if it had
  // one, and the password manager's mark if the owner offered it.
  void found(bool holds_data, std::optional<std::string> text,
             std::optional<std::string> hint = std::nullopt);
  // Readies the claim of the selection, to serve text, and the mark beside it when there is one:
  // all the claim's work on them is done here, before the last look for a newer copy.
  virtual void prepare_ownership(std::string text, std::optional<std::string> hint) = 0;
  // Makes the program the owner of the selection, serving what prepare_ownership readied. False
  // when the system refuses.
  virtual bool take_ownership() = 0;

 private:
  std::vector<std::unique_ptr<std::string>>::iterator find(handle block);
  handle keep(std::string bytes);

  byte_text_format read_format_{utf8_text};
  lf_text_format write_format_{lf_text};
  const text_format* const write_formats_[1] = {&write_format_};
  const format_id mark_formats_[1] = {password_hint};
  std::vector<std::unique_ptr<std::string>> blocks_;
  handle read_block_ = nullptr;
  handle read_hint_ = nullptr;
  // A mark readied in the write opening, offered with the text readied after it.
  std::optional<std::string> hint_to_offer_;
  // Whether a claim has been readied in this opening.
  bool claim_prepared_ = false;
  bool holds_data_ = false;
};

}  // namespace cliptidy
