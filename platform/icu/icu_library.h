#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/icu/icu_plugin.h"
#include "platform/icu/table_comparison.h"
#include "tidy/comparison.h"

namespace cliptidy {

// The ICU plug-in, opened with its collation on a thread of its own from construction on: loading
// ICU's libraries and its locale data takes longer than connecting to the display and reading a
// small clipboard, and now happens meanwhile. Where no thread can be had, it is opened when first
// asked for. The plug-in stays loaded until the process ends.
//
// Where the locale's order of ASCII lines is kept in a file and current (ascii_order), nothing is
// opened at construction: a small text of such lines is ordered from the tables, and ICU is
// opened only for a line they do not cover or a larger text. ICU's thread competes with the
// connection and the read for the processor, so it is started only where it may be needed.
// Otherwise the opening keeps the order in the file for the next run. The file is trusted only
// where it names this plug-in and the ICU libraries it loaded, each unchanged.
class icu_library {
 public:
  // path names the plug-in's file with its folder; any other path opens nothing. kept names the
  // file that keeps the order of ASCII lines (ascii_order_path); "" keeps none.
  explicit icu_library(std::string path, std::string kept = {});
  // Waits for the opening, a few milliseconds, when the run ended before asking.
  ~icu_library();
  // For a process that ends without the destructor: waits for the order's file only where it is
  // being written, a few microseconds, and keeps it from being begun after, so no temporary file
  // is left behind.
  void end() noexcept;
  icu_library(const icu_library&) = delete;
  icu_library& operator=(const icu_library&) = delete;

  // The program's, from the folder the program is installed in (installed_path): started by main
  // before anything else.
  static icu_library& program();
  // Beside the program as installed (<bin>/../lib/cliptidy), or in the build tree, beside the
  // executable. Found from /proc/self/exe alone: nothing in the environment or the working
  // folder chooses which library the program loads.
  static std::string installed_path();

  // Wait for the opening. The plug-in is null when it could not be loaded; the collation raises
  // what opening raised: Exception (cannot_compare) when the plug-in or ICU's collator is missing.
  const icu_plugin* plugin();
  const comparison& collation();
  // The order for this text, the same as collation's: from the tables kept for a small text.
  const comparison& collation_for(std::string_view text);
  // Texts up to this size are ordered from the tables kept: for larger ones, ICU's keys on several
  // threads pay for loading it.
  static constexpr std::size_t tables_up_to = 64 * 1024;

 private:
  void open() noexcept;
  void keep_ascii_order() const noexcept;
  void wait();

  std::string path_;
  std::string kept_;
  std::string locale_;
  // The order read from the file kept, when it is current and writes keys.
  std::optional<table_comparison> tables_;
  // The file is missing or stale: the opening writes it.
  bool keep_ = false;
  mutable write_gate gate_;
  std::thread thread_;
  bool opened_ = false;
  const icu_plugin* plugin_ = nullptr;
  std::unique_ptr<comparison> collation_;
  std::exception_ptr failure_;
};

}  // namespace cliptidy
