#include <windows.h>

#include <optional>

#include "app/run.h"
#include "platform/win32/secret_clearing.h"
#include "platform/win32/win32_application.h"

// Command-line arguments make no difference, so none are read, but for the request of the
// program's own clearing process, which nothing else can make.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR arguments, int /*show*/) {
  if (cliptidy::clear_secret_if_asked(arguments)) ExitProcess(0);
  int exit_code = 0;
  std::optional<cliptidy::written_secret> secret;
  {
    cliptidy::TApplication application(instance);
    exit_code = cliptidy::run(application);
    secret = application.secret();
  }
  if (exit_code == 0 && secret) cliptidy::start_secret_clearing(*secret);
  ExitProcess(static_cast<UINT>(exit_code));
}
