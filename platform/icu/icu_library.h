#pragma once

#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "platform/icu/icu_plugin.h"
#include "tidy/comparison.h"

namespace cliptidy {

// The ICU plug-in, opened with its collation on a thread of its own from construction on: loading
// ICU's libraries and its locale data takes longer than connecting to the display and reading a
// small clipboard, and now happens meanwhile. Where no thread can be had, it is opened when first
// asked for. The plug-in stays loaded until the process ends.
class icu_library {
 public:
  // path names the plug-in's file with its folder; any other path opens nothing.
  explicit icu_library(std::string path);
  // Waits for the opening, a few milliseconds, when the run ended before asking.
  ~icu_library();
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

 private:
  void open() noexcept;
  void wait();

  std::string path_;
  std::thread thread_;
  bool opened_ = false;
  const icu_plugin* plugin_ = nullptr;
  std::unique_ptr<comparison> collation_;
  std::exception_ptr failure_;
};

}  // namespace cliptidy
