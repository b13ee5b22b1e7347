// Entry: picks the screen backend, translates the command line and calls the
// program's main routine.
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include "app/program.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"

namespace {

// An argument already in the program's own form names a drive ("D:...") or uses "\";
// anything else is a Linux path (absolute, relative or a bare mask) and is turned into
// its drive form before the program applies its own rules to it.
std::string ProgramFormArgument(std::string_view argument) {
  bool driveForm = argument.size() >= 2 && std::isalpha(u8(argument[0])) && argument[1] == ':';
  if (driveForm || argument.find('\\') != std::string_view::npos) return std::string(argument);
  std::string drivePath;
  if (DrivePathFromLinux(argument, drivePath) != NO_ERROR) return std::string(argument);
  return drivePath;
}

}  // namespace

int main(int argc, char** argv) {
  const char* script = std::getenv("QOR_SCRIPT");
  bool headless = script && *script;
  PlatformInstallSignalHandlers();
  std::vector<std::string> arguments(argv, argv + argc);
  if (argc > 1 && argv[1] && *argv[1]) arguments[1] = ProgramFormArgument(argv[1]);
  std::vector<char*> translated;
  for (auto& a : arguments) translated.push_back(a.data());
  translated.push_back(nullptr);
  if (ConsoleStart(headless ? ConsoleKind::Headless : ConsoleKind::Terminal) != 0) return 1;
  if (headless) HeadlessRunScript(script);
  QorMain(argc, translated.data());
}
