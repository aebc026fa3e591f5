#include <windows.h>

#include "devicelink/signing_key_cache.h"
#include "shell/windows/app.h"
#include "shell/windows/failure_steps.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The window lives for many commands: the decoded key is kept while the stored blob is
  // unchanged, which also spares DPAPI's unprotect per command.
  tavelo::keepSigningKeyBetweenCommands();
  tavelo::useFailureSteps(tavelo::shell::windowFailureSteps());
  tavelo::Run();
  // Page tasks may still be sending: end them with the process instead of running static
  // destructors (OpenSSL's, curl's) underneath them.
  ExitProcess(0);
}
