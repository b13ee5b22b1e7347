// Entry: picks the screen backend, translates the command line and calls the
// program's main routine.
#include <cstdlib>
#include <string>
#include "core/program.h"
#include "platform/console.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  const char* script = std::getenv("QOR_SCRIPT");
  bool headless = script && *script;
  PlatformInstallSignalHandlers();
  if (ConsoleStart(headless ? ConsoleKind::Headless : ConsoleKind::Terminal) != 0) return 1;
  if (headless) HeadlessRunScript(script);
  QorMain(argc, argv);
}
