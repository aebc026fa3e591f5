#include <windows.h>

#include "shell/windows/app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  tavelo::Run();
  // Page tasks may still be sending: end them with the process instead of running static
  // destructors (OpenSSL's, curl's) underneath them.
  ExitProcess(0);
}
