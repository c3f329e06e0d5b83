#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard_system.h"

namespace cliptidy {

// The exchange of text with the clipboard, written once over the primitives of any backend.
class TClipboard {
 public:
  explicit TClipboard(clipboard_system& system) : system_(system) {}

  // Open, get the text format, lock, copy up to the first NUL, unlock, close. Empty when the
  // clipboard holds nothing; nullopt when it holds something but no text, which is left as it is.
  std::optional<std::string> read_text();
  enum class write_result { written, changed };
  // Open, fill a block for every write format, empty, set each, unlock, free what was not
  // handed over, close. The text becomes the clipboard's only content, unless another program has
  // changed the clipboard since the read: then nothing is written, and changed says so.
  [[nodiscard]] write_result write_text(std::string_view text);

 private:
  clipboard_system& system_;
};

}  // namespace cliptidy
