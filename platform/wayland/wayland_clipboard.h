#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/byte_text_format.h"
#include "platform/clipboard_system.h"
#include "platform/lf_text_format.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_selection_server.h"

namespace cliptidy {

// The Wayland regular selection as the system clipboard, through data control. Opening it for a
// read takes the owner's text through a pipe; setting the text makes the program's data source
// the selection, which serves it. Blocks are plain memory held here.
class wayland_clipboard final : public clipboard_system {
 public:
  // The text as read: UTF-8, which ends at a NUL if it holds one.
  static constexpr format_id utf8_text = 1;
  // The text as written: UTF-8 with LF line ends, followed by NUL.
  static constexpr format_id lf_text = 2;

  explicit wayland_clipboard(wayland_connection& connection)
      : connection_(connection), server_(connection) {}

  // After a successful run: leaves a background process that serves the text once the program has
  // ended, until another program takes the clipboard or the compositor goes away.
  void keep_after_exit();

  const text_format& read_format() const override { return read_format_; }
  std::span<const text_format* const> write_formats() const override { return write_formats_; }
  bool open(opening purpose) override;
  void close() override;
  handle get(format_id format) override;
  // The text is only ever fetched whole: what is listed is what get gives.
  bool available(format_id format) override { return get(format) != nullptr; }
  bool holds_data() override { return holds_data_; }
  bool empty() override { return true; }
  bool set(format_id format, handle block) override;
  handle allocate(std::size_t size) override;
  std::byte* lock(handle block) override;
  void unlock(handle block) override;
  void free(handle block) override;
  std::size_t size(handle block) override;

 private:
  std::vector<std::unique_ptr<std::string>>::iterator find(handle block);

  wayland_connection& connection_;
  wayland_selection_server server_;
  byte_text_format read_format_{utf8_text};
  lf_text_format write_format_{lf_text};
  const text_format* const write_formats_[1] = {&write_format_};
  std::vector<std::unique_ptr<std::string>> blocks_;
  handle read_block_ = nullptr;
  bool holds_data_ = false;
};

}  // namespace cliptidy
