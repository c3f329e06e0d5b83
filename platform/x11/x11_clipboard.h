#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/byte_text_format.h"
#include "platform/clipboard_system.h"
#include "platform/lf_text_format.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_selection_server.h"

namespace cliptidy {

// The X11 CLIPBOARD selection as the system clipboard. Opening it for a read fetches the owner's
// text; setting the text makes the program's window the owner, which serves it. Blocks are plain
// memory held here.
class x11_clipboard final : public clipboard_system {
 public:
  // The text as read: UTF-8, which ends at a NUL if it holds one. No NUL is added: appending one
  // to a text read to its exact size would copy it all into a buffer twice as large.
  static constexpr format_id utf8_text = 1;
  // The text as written: UTF-8 with LF line ends, followed by NUL.
  static constexpr format_id lf_text = 2;

  // connection is null when no display could be reached: then the clipboard never opens.
  explicit x11_clipboard(x11_connection* connection);

  // After a successful run: keeps the text written available once the program has ended.
  void keep_after_exit();

  const readable_text_format& read_format() const override { return read_format_; }
  std::span<const text_format* const> write_formats() const override { return write_formats_; }
  bool open(opening purpose) override;
  void close() override;
  handle get(format_id format) override;
  bool available(format_id format) override;
  bool holds_data() override;
  bool empty() override;
  bool set(format_id format, handle block) override;
  handle allocate(std::size_t size) override;
  std::byte* lock(handle block) override;
  void unlock(handle block) override;
  void free(handle block) override;
  std::size_t size(handle block) override;

 private:
  std::vector<std::unique_ptr<std::string>>::iterator find(handle block);

  x11_connection* connection_;
  std::unique_ptr<x11_selection_server> server_;
  byte_text_format read_format_{utf8_text};
  lf_text_format write_format_{lf_text};
  const text_format* const write_formats_[1] = {&write_format_};
  std::vector<std::unique_ptr<std::string>> blocks_;
  handle read_block_ = nullptr;
  // What the last read found on CLIPBOARD: an owner, and whether it had text.
  bool owner_found_ = false;
};

}  // namespace cliptidy
