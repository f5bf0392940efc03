// The program's entry on Linux: `scandemo SCRIPT` (or --help).
//
// The script (the test driver's text form, win32/ui/driver.h) holds a user's
// steps, which the program runs under the test driver: the clock is virtual,
// each action of the script runs when the program waits for the user, and a
// script that runs out while the program still waits ends the program with
// status 3 instead of hanging. Without a script nobody could answer its
// dialog (there is no screen): it says so and ends with status 2. The message
// boxes it showed are printed at the end, one a line: caption | text | type
// | answer.
//
// Exit status: 0 when all went well (or the user left); 1 when no driver
// could be opened or a scan ended with an error (a page that could not be
// kept among them), each error also on the standard error; 2 for a bad
// command line or script; 3 when the script ran out or stalled.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "scandemo.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/driver.h"

namespace {

const char kUsage[] =
    "usage: scandemo SCRIPT\n"
    "       scandemo --help\n"
    "\n"
    "Opens a scanner driver through the runtime rtdispatch2, shows its dialog \"Tag List\" and does\n"
    "what a user would do there: the steps come from SCRIPT, one action a line (click \"Scan Batch\",\n"
    "answer OK, ...), since there is no screen. The script form is described in scandemo/README.md\n"
    "(and in platform/win32/ui/include/win32/ui/driver.h). At the end the message boxes shown are\n"
    "printed, one a line: caption | text | type | answer.\n"
    "\n"
    "Environment:\n"
    "  VYX_DRIVER      the driver to open: drvbase reaches the simulated scanner\n"
    "  VYX_DEMO_DIR    keep each page scanned in <folder>/scandemo.tif, with a progress line a page\n"
    "  VYX_UNATTENDED  seconds a dialog waits with nothing arriving before it fails (0: it waits)\n"
    "  VYX_ROOT        the folder under which the Windows folders lie (the settings in\n"
    "                  programdata/QORB Drivers/setscan.ini, the scanner library in\n"
    "                  windows/system32/varnu/wmq_t6100/lib)\n"
    "  VYX_MODULE_DIR  the modules folder (default: modules/ beside the program's bin/)\n"
    "\n"
    "Exit status: 0 when all went well; 1 when no driver could be opened or a scan failed (each\n"
    "error also on the standard error); 2 for a bad command line or script; 3 when the script ran\n"
    "out or stalled while the program waited.\n";

void PrintTranscript() {
  std::printf("scandemo: message boxes\n%s", win32::messageBoxTranscriptText().c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: scandemo SCRIPT (scandemo --help tells more)\n");
    return 2;
  }
  if (argc < 2) {
    // Nobody could answer the program's dialog: there is no screen.
    std::fprintf(stderr,
                 "scandemo: no script: without a screen nobody can answer its dialog, so the steps of a user come "
                 "from a script file (scandemo --help tells how)\n");
    return 2;
  }
  std::unique_ptr<win32::ui::Driver> driver;
  if (argc == 2) {
    driver = std::make_unique<win32::ui::Driver>();
    try {
      win32::ui::queueScriptFile(*driver, argv[1]);
    } catch (const win32::ui::ScriptError& e) {
      std::fprintf(stderr, "scandemo: %s\n", e.what());
      return 2;
    }
  }
  int status = 0;
  std::string stalled;
  try {
    status = ScanDemoMain(GetModuleHandleA(nullptr), argc == 2 ? argv[1] : "", 1);
  } catch (const win32::ui::StallError& e) {
    stalled = e.what();
  }
  // The first stall is the one to tell: a stall inside a driver's dialog
  // comes back from the driver as an error of its own ("Internal software
  // error"), and what follows it is only its consequence.
  if (driver && !driver->firstStall().empty()) stalled = driver->firstStall();
  if (!stalled.empty()) {
    PrintTranscript();
    std::fprintf(stderr, "scandemo: the script stalled: %s\n", stalled.c_str());
    std::fflush(stderr);
    return 3;
  }
  PrintTranscript();
  if (driver && driver->pending()) {
    std::fprintf(stderr, "scandemo: %zu action(s) of the script were not run\n", driver->pending());
    return 3;
  }
  return status;
}
