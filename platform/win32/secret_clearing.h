#pragma once

#include <windows.h>

#include "platform/win32/win32_clipboard.h"

namespace cliptidy {

// A tidied secret's clear, done as the password manager's own would have been (it clears only
// what it copied itself, which the tidy replaced): a windowless process of the program waits out
// secret_lifetime from the write, then empties the clipboard if nothing has been copied since.

// Starts that process. A process that cannot be started is not reported: the run has succeeded.
void start_secret_clearing(const written_secret& secret);

// True when the command line asks for that clear; the process then ends. The clear is done only
// when the request names a handle of the starting run's own process, which only a process that
// run started can hold. Any other command line makes no difference.
bool clear_secret_if_asked(const char* arguments);

}  // namespace cliptidy
