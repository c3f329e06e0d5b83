#pragma once

#include <cstdint>
#include <functional>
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

// A file the order was read from (ICU's libraries, the plug-in): any change to one of them makes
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

// The bytes kept, checksummed; and back, nullopt when they are damaged, of another format or
// locale, or name a file that has changed since.
std::string encode_ascii_order(const ascii_order& order, const std::vector<file_identity>& from);
std::optional<ascii_order> decode_ascii_order(std::string_view bytes, std::string_view locale);

// $XDG_CACHE_HOME/cliptidy/ascii-order, or ~/.cache/cliptidy/ascii-order; "" when the
// environment names neither folder by an absolute path.
std::string ascii_order_path();
// The order kept in the file for the locale, when it is current.
std::optional<ascii_order> load_ascii_order(const std::string& path, std::string_view locale);
// Keeps the order make gives in the file, replacing it whole or not at all; where that fails the
// next run reads ICU again. make, which takes a few milliseconds, is called only once the file can
// be written.
void save_ascii_order(const std::string& path, const std::function<ascii_order()>& make,
                      const std::vector<file_identity>& from);

}  // namespace cliptidy
