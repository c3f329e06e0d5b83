#include <windows.h>

#include "app/run.h"
#include "platform/win32/win32_application.h"

// Command-line arguments make no difference, so none are read.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*arguments*/, int /*show*/) {
  int exit_code = 0;
  {
    cliptidy::TApplication application(instance);
    exit_code = cliptidy::run(application);
  }
  ExitProcess(static_cast<UINT>(exit_code));
}
