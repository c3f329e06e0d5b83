#pragma once

#include "platform/clipboard_system.h"

namespace cliptidy {

// Text stored as its own bytes followed by one NUL, like the Windows CF_TEXT block.
class byte_text_format final : public readable_text_format {
 public:
  explicit byte_text_format(format_id id) : id_(id) {}
  format_id id() const override { return id_; }
  std::size_t block_size(std::string_view text) const override;
  void encode(std::string_view text, std::span<std::byte> block) const override;
  std::string decode(std::span<const std::byte> block) const override;
  std::string decode_owned(std::string&& bytes) const override;

 private:
  format_id id_;
};

}  // namespace cliptidy
