#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/icu/plain_ascii_keys.h"

namespace cliptidy {

// ICU's order of lines of printable ASCII in one locale, as tables. Read from ICU once, then kept
// in a file, so that a run on such lines loads no ICU at all: loading it takes longer than the
// rest of a small run.
struct ascii_order {
  std::string locale;
  // I folds out of ASCII (Turkish, Azerbaijani): lines with it are not written from the tables.
  bool turkic = false;
  // keys.lower is empty where the tables cannot write ICU's keys in this locale.
  plain_ascii_keys keys;
};

// A file the order was read from (the plug-in, ICU's libraries): any change to one of them makes
// the order kept stale.
struct file_identity {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const file_identity&) const = default;
};
std::optional<file_identity> identity_of(const std::string& path);

// The bytes kept, checksummed, with the files the order was read from: the plug-in first, then
// ICU's libraries it loaded. And back, nullopt when they are damaged, of another format or locale,
// or do not name the plug-in at plugin and ICU's libraries, each as it was when kept: an order
// written by another install, or before an upgrade, is not this run's.
std::string encode_ascii_order(const ascii_order& order, const std::vector<file_identity>& from);
std::optional<ascii_order> decode_ascii_order(std::string_view bytes, std::string_view locale,
                                              std::string_view plugin);

// $XDG_CACHE_HOME/cliptidy/ascii-order, or ~/.cache/cliptidy/ascii-order; "" when the
// environment names neither folder by an absolute path.
std::string ascii_order_path();
// The bytes of the file, when it is a regular file of a size the order can take: anything else
// there (a FIFO, a device, a link to one) is neither waited on nor read.
std::string read_ascii_order(const std::string& path);
// The order kept in the file for the locale and the plug-in at plugin, when it is current.
std::optional<ascii_order> load_ascii_order(const std::string& path, std::string_view locale,
                                            std::string_view plugin);

// Held by a writer of the file while its temporary file exists, and closed by a process about to
// end without waiting for its threads: a write under way is finished first, and none begins after,
// so no temporary file outlives the process.
class write_gate {
 public:
  // Owns the lock where writing may go on, and owns nothing once closed.
  std::unique_lock<std::mutex> enter();
  void close();

 private:
  std::mutex mutex_;
  bool closed_ = false;
};
// Keeps the order make gives in the file, replacing it whole or not at all; where that fails the
// next run reads ICU again. make, which takes a few milliseconds, is called only once the file's
// folder can be written, and before the gate is entered.
void save_ascii_order(const std::string& path, const std::function<ascii_order()>& make,
                      const std::vector<file_identity>& from, write_gate& gate);

}  // namespace cliptidy
