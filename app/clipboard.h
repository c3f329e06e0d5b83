#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard_system.h"

namespace cliptidy {

// A privacy mark as read: its format and its bytes, which are written back unchanged.
struct clipboard_mark {
  format_id format;
  std::string bytes;
  bool operator==(const clipboard_mark&) const = default;
};

// The exchange of text with the clipboard, written once over the primitives of any backend.
class TClipboard {
 public:
  explicit TClipboard(clipboard_system& system) : system_(system) {}

  // Open, get the text format, lock, copy up to the first NUL, unlock, close. Empty when the
  // clipboard holds nothing; nullopt when it holds something but no text, which is left as it is.
  // The privacy marks the clipboard holds are read in the same opening and kept for the write.
  std::optional<std::string> read_text();
  enum class write_result { written, changed };
  // Open, fill a block for every write format, empty, set each, unlock, free what was not
  // handed over, close. The text becomes the clipboard's only content, unless another program has
  // changed the clipboard since the read: then nothing is written, and changed says so. The marks
  // of the last read go with the text, in the same opening.
  [[nodiscard]] write_result write_text(std::string_view text);
  const std::vector<clipboard_mark>& marks() const { return marks_; }

 private:
  std::vector<clipboard_mark> read_marks();

  clipboard_system& system_;
  std::vector<clipboard_mark> marks_;
};

}  // namespace cliptidy
