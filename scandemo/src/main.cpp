// The program's entry on Linux: `scandemo [SCRIPT]`.
//
// With a script (the test driver's text form, win32/ui/driver.h) the program
// runs its steps under the test driver: the clock is virtual, each action of
// the script runs when the program waits for the user, and a script that
// runs out while the program still waits ends the program with status 3
// instead of hanging. Without a script it runs in real time and waits for a
// user. Either way the message boxes it showed are printed at the end, one
// a line: caption | text | type | answer.
//
// Exit status: 0 when all went well (or the user left); 1 when no driver
// could be opened or a scan ended with an error (a page that could not be
// kept among them), each error also on the standard error; 2 for a bad
// command line or script; 3 when the script ran out or stalled.
#include <cstdio>
#include <memory>
#include <string>

#include "scandemo.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/driver.h"

namespace {

void PrintTranscript() {
  std::printf("scandemo: message boxes\n%s", win32::messageBoxTranscriptText().c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: scandemo [SCRIPT]\n");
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
  try {
    status = ScanDemoMain(GetModuleHandleA(nullptr), argc == 2 ? argv[1] : "", 1);
  } catch (const win32::ui::StallError& e) {
    PrintTranscript();
    std::fprintf(stderr, "scandemo: the script stalled: %s\n", e.what());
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
