// Entry: answers --help and --version, reports a drive map or a start path that cannot
// be used, picks the screen backend, translates the command line and calls the
// program's main routine.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include "app/program.h"
#include "core/version.h"
#include "platform/terminal/console.h"
#include "platform/base/dos.h"
#include "platform/system/exit.h"
#include "platform/files/drives.h"

namespace {

constexpr const char* UsageText =
    "Usage: qor [PATH]\n"
    "A full-screen text-mode file and disk manager.\n"
    "\n"
    "PATH is the directory to list, optionally ending in a file mask\n"
    "(qor /srv/data/*.log); the program's own drive form works too (qor 'D:\\LOGS\\').\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  QOR_DRIVES=C=/,D=/srv/data  the drive letters and their directories\n"
    "                              (default: C: is /, D: on the other file systems)\n"
    "  NO_COLOR=1                  monochrome colours\n";

// Exit status for a command line or drive map the program cannot start with.
constexpr int StartFailure = 2;

void Complain(std::string_view text) {
  std::fprintf(stderr, "qor: %.*s\n", int(text.size()), text.data());
}

// An argument already in the program's own form names a drive ("D:...") or uses "\";
// anything else is a Linux path (absolute, relative or a bare mask) and is turned into
// its drive form before the program applies its own rules to it. A relative one, in
// either form, is taken from the shell's working directory.
ApiRet ProgramFormArgument(std::string_view argument, std::string& path) {
  bool driveForm = argument.size() >= 2 && std::isalpha(u8(argument[0])) && argument[1] == ':';
  if (driveForm || argument.starts_with('\\')) return ProgramPathOf(argument, path);
  if (argument.find('\\') != std::string_view::npos) {
    // Relative in the program's form ("LOGS\*.LOG"): below the working directory.
    std::string workDir;
    if (ApiRet rc = DrivePathFromLinux(".", workDir)) return rc;
    if (!workDir.ends_with('\\')) workDir += '\\';
    return ProgramPathOf(workDir + std::string(argument), path);
  }
  return DrivePathFromLinux(argument, path);
}

}  // namespace

int main(int argc, char** argv) {
  PlatformInstallSignalHandlers();
  const std::string_view first = argc > 1 && argv[1] ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(UsageText, stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("QOR/2 %s\n", ProgramVersion);
    return 0;
  }
  if (first.size() > 1 && first[0] == '-') {
    Complain("unknown option " + std::string(first) + " (qor --help lists the options)");
    return StartFailure;
  }

  // Every problem is told before the screen takes the terminal over.
  for (const std::string& problem : DriveMapProblems()) Complain(problem);
  u16 drive = 0;
  u32 driveMap = 0;
  DosQCurDisk(drive, driveMap);
  if (driveMap == 0) return StartFailure;

  std::vector<std::string> arguments(argv, argv + argc);
  if (!first.empty()) {
    std::string path;
    if (ProgramFormArgument(first, path) != NO_ERROR) {
      Complain(std::string(first) + ": lies on no drive");
      return StartFailure;
    }
    if (ApiRet rc = CheckStartArgument(path)) {
      const char* what = rc == ERROR_INVALID_DRIVE     ? ": no such drive"
                         : rc == ERROR_PATH_NOT_FOUND ? ": no such directory"
                                                      : ": no such file or directory";
      Complain(std::string(first) + what);
      return StartFailure;
    }
    arguments[1] = path;
  }
  std::vector<char*> translated;
  for (auto& a : arguments) translated.push_back(a.data());
  translated.push_back(nullptr);

  const char* script = std::getenv("QOR_SCRIPT");
  bool headless = script && *script;
  if (ConsoleStart(headless ? ConsoleKind::Headless : ConsoleKind::Terminal) != 0) return 1;
  if (headless && !HeadlessRunScript(script)) return 1;
  QorMain(argc, translated.data());
}
