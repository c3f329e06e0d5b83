#pragma once

#include <string>

#include "platform/clipboard_system.h"

namespace cliptidy {

// Text whose lines end in LF, as X11 programs expect, followed by one NUL. The program's CR LF
// line ends become LF on the way in, and LF becomes CR LF again on the way out.
class lf_text_format final : public readable_text_format {
 public:
  explicit lf_text_format(format_id id) : id_(id) {}
  format_id id() const override { return id_; }
  std::size_t block_size(std::string_view text) const override;
  void encode(std::string_view text, std::span<std::byte> block) const override;
  std::string decode(std::span<const std::byte> block) const override;

 private:
  format_id id_;
};

// The text with its CR LF line ends turned into LF, as the format stores it, without the NUL.
std::string with_lf_line_ends(std::string_view text);

}  // namespace cliptidy
