#pragma once

#include <functional>
#include <string>

namespace cliptidy {

// A measurement taken in a process of its own, so each gets its own peak memory.
struct child_result {
  bool succeeded;      // exited with code 0
  double seconds;      // wall time from fork to exit
  double peak_mb;      // peak resident memory
  std::string output;  // what it wrote to standard output
};

// Forks, runs body in the child (its return value is the exit code; it may also exec) and
// collects what the child printed.
child_result run_child(const std::function<int()>& body);

}  // namespace cliptidy
